// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_overlay.h"

#include <algorithm>

namespace orvendel {

// Sizes the logo to widthFraction of the container's width at the image's aspect ratio and keeps
// it a margin of 3% of the container's shorter side from the edges. For example, a 1000×500
// container, a 200×100 image and 0.18 give a 180×90 logo with a margin of 15, so topRight with
// topDown sits at (805, 15).
QRectF LogoOverlay::frame(const QRectF &container, bool topDown) const
{
    // An empty rectangle stands for "nothing to draw". The negated comparisons also reject NaN
    // sizes.
    if (!image || image->isNull() || !(container.width() > 0) || !(container.height() > 0))
        return QRectF(0, 0, 0, 0);

    const double margin = 0.03 * std::min(container.width(), container.height());
    const double aspect = double(image->width()) / double(image->height());
    double width = widthFraction * container.width();
    double height = width / aspect;
    // The logo is never taller than 40% of the container: with a 1000×200 container, the 90 high
    // logo above drops to 80 and its width to 160.
    if (0.4 * container.height() < height) {
        height = 0.4 * container.height();
        width = aspect * height;
    }

    const double leftX = container.left() + margin;
    const double rightX = container.left() + container.width() - margin - width;
    const double lowY = container.top() + margin;
    const double highY = container.top() + container.height() - margin - height;

    double x = 0;
    double y = 0;
    switch (position) {
    case LogoPosition::topLeft:
        x = leftX;
        // When y grows upwards, the top edge is the high y.
        y = topDown ? lowY : highY;
        break;
    case LogoPosition::topRight:
        x = rightX;
        y = topDown ? lowY : highY;
        break;
    case LogoPosition::bottomLeft:
        x = leftX;
        y = topDown ? highY : lowY;
        break;
    case LogoPosition::bottomRight:
        x = rightX;
        y = topDown ? highY : lowY;
        break;
    case LogoPosition::center:
        x = container.left() + container.width() / 2 - width / 2;
        y = container.top() + container.height() / 2 - height / 2;
        break;
    }
    return QRectF(x, y, width, height);
}

bool LogoOverlay::operator==(const LogoOverlay &other) const
{
    // Two absent images count as equal. A matching cacheKey settles equality without comparing
    // pixels, and pixel comparison is the fallback.
    const bool sameImage =
        image.has_value() == other.image.has_value() &&
        (!image || image->cacheKey() == other.image->cacheKey() || *image == *other.image);
    return sameImage && name == other.name && position == other.position &&
           widthFraction == other.widthFraction && enabled == other.enabled;
}

} // namespace orvendel
