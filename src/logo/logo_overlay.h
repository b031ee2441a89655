// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_position.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

namespace orvendel {

// A view's logo settings and the one placement rule shared by the live
// preview and the burned-in export.
struct LogoOverlay
{
    static constexpr double smallWidth = 0.12;
    static constexpr double mediumWidth = 0.18;
    static constexpr double largeWidth = 0.28;

    std::optional<QImage> image; // with its alpha channel
    QString name;
    LogoPosition position = LogoPosition::topRight;
    double widthFraction = mediumWidth;
    bool enabled = false;

    LogoOverlay() = default;
    explicit LogoOverlay(std::optional<QImage> image, QString name = {},
                         LogoPosition position = LogoPosition::topRight,
                         double widthFraction = mediumWidth, bool enabled = false)
        : image(std::move(image)), name(std::move(name)), position(position),
          widthFraction(widthFraction), enabled(enabled)
    {}

    bool isActive() const { return enabled && image.has_value(); }

    // The logo's rectangle inside container. topDown: y grows downwards
    // (a view); otherwise y grows upwards (the video frame's space).
    QRectF frame(const QRectF &container, bool topDown) const;

    bool operator==(const LogoOverlay &other) const;
};

} // namespace orvendel
