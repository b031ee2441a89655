// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/rounded_texture_node.h"

#include "ui/rounded_clip.h"

#include <QSGTexture>

#include <cstring>

namespace orvendel {

// The geometry starts with no vertices; setPlacement fills it.
RoundedTextureNode::RoundedTextureNode()
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
    setGeometry(&m_geometry);
    m_material.setFiltering(QSGTexture::Linear);
    m_opaqueMaterial.setFiltering(QSGTexture::Linear);
    // Until a texture is set, the opaque material serves as both the material and the opaque
    // material.
    setMaterial(&m_opaqueMaterial);
    setOpaqueMaterial(&m_opaqueMaterial);
}

void RoundedTextureNode::setTexture(QSGTexture *texture)
{
    const bool alpha = texture && texture->hasAlphaChannel();
    m_material.setTexture(texture);
    m_material.setFlag(QSGMaterial::Blending, alpha);
    m_opaqueMaterial.setTexture(texture);
    // A picture with alpha (a logo) blends; an opaque one need not.
    setMaterial(alpha ? static_cast<QSGMaterial *>(&m_material) : &m_opaqueMaterial);
    // With alpha there is no opaque material, so the renderer always draws with the blending one.
    setOpaqueMaterial(alpha ? nullptr : &m_opaqueMaterial);
    m_texture = texture;
    markDirty(QSGNode::DirtyMaterial);
}

void RoundedTextureNode::setPlacement(const QRectF &clip, qreal radius, const QRectF &target)
{
    // m_radius starts at -1, so a first call with empty rectangles and a zero radius still builds
    // the geometry.
    if (clip == m_clip && radius == m_radius && target == m_target)
        return;
    m_clip = clip;
    m_radius = radius;
    m_target = target;
    const QList<TexturedVertex> triangles = roundedTexturedTriangles(clip, radius, target);
    // Each TexturedVertex is one vertex, so the vertex count is the list's size, which is zero
    // when nothing is left to draw.
    m_geometry.allocate(int(triangles.size()));
    // The memcpy below relies on both types having the same layout: four floats, the position and
    // then the texture coordinate.
    static_assert(sizeof(TexturedVertex) == sizeof(QSGGeometry::TexturedPoint2D));
    if (!triangles.isEmpty())
        std::memcpy(m_geometry.vertexDataAsTexturedPoint2D(), triangles.constData(),
                    size_t(triangles.size()) * sizeof(TexturedVertex));
    markDirty(QSGNode::DirtyGeometry);
}

} // namespace orvendel
