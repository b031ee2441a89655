// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

namespace orvendel {

// The outline of rect with its corners rounded to radius, clockwise in a
// y-down space, each quarter circle drawn with segments straight pieces.
// The radius is limited to half the shorter side.
QList<QPointF> roundedRectOutline(const QRectF &rect, qreal radius, int segments = 6);

// The part of a convex polygon inside an axis-aligned rectangle (a convex
// polygon again, possibly empty).
QList<QPointF> clipConvexPolygon(const QList<QPointF> &polygon, const QRectF &clip);

// One corner of a triangle: position and the matching point of a texture.
struct TexturedVertex
{
    float x, y, tx, ty;
};

// Triangles (three vertices each) covering target inside the rounded
// rectangle (rect, radius), each vertex with the texture coordinate (0 to 1)
// that target maps to it: a picture drawn at target, cut to the rounded
// corners without a stencil or a shader.
QList<TexturedVertex> roundedTexturedTriangles(const QRectF &rect, qreal radius,
                                               const QRectF &target);

} // namespace orvendel
