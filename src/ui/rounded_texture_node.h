// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGTextureMaterial>

class QSGTexture;

namespace orvendel {

// A texture drawn at a target rectangle and cut to a rounded rectangle by
// its geometry: the corners are clipped without a stencil, a layer or a
// shader of its own. Render thread only.
class RoundedTextureNode : public QSGGeometryNode
{
public:
    RoundedTextureNode();

    // The texture drawn (not owned; it must outlive its use here).
    void setTexture(QSGTexture *texture);
    QSGTexture *texture() const { return m_texture; }
    // The texture fills target, and only what lies inside the rounded
    // rectangle (clip, radius) is drawn. Rebuilds the geometry only when
    // something changed.
    void setPlacement(const QRectF &clip, qreal radius, const QRectF &target);

private:
    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
    QSGOpaqueTextureMaterial m_opaqueMaterial;
    QSGTexture *m_texture = nullptr;
    QRectF m_clip;
    qreal m_radius = -1;
    QRectF m_target;
};

} // namespace orvendel
