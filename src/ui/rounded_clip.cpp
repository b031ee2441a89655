// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/rounded_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvendel {

QList<QPointF> roundedRectOutline(const QRectF &rect, qreal radius, int segments)
{
    QList<QPointF> points;
    if (rect.isEmpty())
        return points;
    // The radius is clamped between zero and half the shorter side: a 100 × 40 rect with radius 30
    // gets r = 20.
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    // With no rounding or no segments, the outline is just the four corners, clockwise.
    if (r <= 0 || segments < 1)
        return {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    // Corner centres and the angle each quarter starts at (y grows downwards,
    // so increasing angles run clockwise on screen).
    const struct
    {
        QPointF centre;
        qreal start = 0;
    } corners[] = {
        {{rect.left() + r, rect.top() + r}, std::numbers::pi},
        {{rect.right() - r, rect.top() + r}, 1.5 * std::numbers::pi},
        {{rect.right() - r, rect.bottom() - r}, 0},
        {{rect.left() + r, rect.bottom() - r}, 0.5 * std::numbers::pi},
    };
    // Each corner adds segments + 1 points, both ends included: with the default 6 that is 28
    // points.
    points.reserve(4 * (segments + 1));
    for (const auto &corner : corners) {
        for (int i = 0; i <= segments; ++i) {
            // i runs from 0 to segments, so each corner sweeps one quarter turn from its start;
            // the top-left one goes from (left, top + r) at pi to (left + r, top) at 1.5 pi, and
            // the step to the next corner's first point is the straight side.
            const qreal a = corner.start + (std::numbers::pi / 2) * i / segments;
            points.append(corner.centre + QPointF(r * std::cos(a), r * std::sin(a)));
        }
    }
    return points;
}

QList<QPointF> clipConvexPolygon(const QList<QPointF> &polygon, const QRectF &clip)
{
    // Sutherland-Hodgman against the four sides, one at a time.
    enum Side { left, right, top, bottom };
    // Points lying exactly on the clip's edge count as inside.
    const auto inside = [&clip](const QPointF &p, Side side) {
        switch (side) {
        case left:
            return p.x() >= clip.left();
        case right:
            return p.x() <= clip.right();
        case top:
            return p.y() >= clip.top();
        case bottom:
            return p.y() <= clip.bottom();
        }
        return false;
    };
    const auto cross = [&clip](const QPointF &a, const QPointF &b, Side side) {
        const bool vertical = side == left || side == right;
        const qreal edge = side == left    ? clip.left()
                           : side == right ? clip.right()
                           : side == top   ? clip.top()
                                           : clip.bottom();
        // cross is called only when one end is inside and the other is not, so the divisor is
        // never zero.
        const qreal t =
            vertical ? (edge - a.x()) / (b.x() - a.x()) : (edge - a.y()) / (b.y() - a.y());
        const QPointF p = a + (b - a) * t;
        // Exactly on the edge, whatever the rounding.
        return vertical ? QPointF(edge, p.y()) : QPointF(p.x(), edge);
    };
    QList<QPointF> out = polygon;
    for (Side side : {left, right, top, bottom}) {
        // in takes the previous pass's result, and out starts empty for this side.
        const QList<QPointF> in = std::exchange(out, {});
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF &current = in.at(i);
            // Wraps around: for i = 0 the previous point is the last one, which closes the
            // polygon.
            const QPointF &previous = in.at((i + in.size() - 1) % in.size());
            const bool currentIn = inside(current, side);
            // An edge that crosses the side adds the crossing point, then the current point if
            // that one is inside: out to in adds two points, in to in one, in to out one, out to
            // out none.
            if (currentIn != inside(previous, side))
                out.append(cross(previous, current, side));
            if (currentIn)
                out.append(current);
        }
        // Fewer than three points means no area is left; an empty input ends here on the first
        // side.
        if (out.size() < 3)
            return {};
    }
    return out;
}

QList<TexturedVertex> roundedTexturedTriangles(const QRectF &rect, qreal radius,
                                               const QRectF &target)
{
    QList<TexturedVertex> triangles;
    if (target.isEmpty())
        return triangles;
    const QList<QPointF> polygon = clipConvexPolygon(roundedRectOutline(rect, radius), target);
    if (polygon.size() < 3)
        return triangles;
    const auto vertex = [&target](const QPointF &p) {
        // Texture coordinates are the point's place within target: with target at (10, 20) sized
        // 200 × 100, the point (110, 70) maps to (0.5, 0.5).
        return TexturedVertex{float(p.x()), float(p.y()),
                              float((p.x() - target.left()) / target.width()),
                              float((p.y() - target.top()) / target.height())};
    };
    // The polygon is convex: a fan from its first corner.
    triangles.reserve(3 * (polygon.size() - 2));
    // A fan from the first point: n points give n − 2 triangles, so 28 points give 26 triangles
    // and 78 vertices.
    for (qsizetype i = 1; i + 1 < polygon.size(); ++i)
        triangles << vertex(polygon.first()) << vertex(polygon.at(i)) << vertex(polygon.at(i + 1));
    return triangles;
}

} // namespace orvendel
