// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"
#include "platform/capture_failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvendel {

// A view's logo as a scene file stores it: the picture as PNG bytes and the
// settings as plain values, checked only when turned back into a LogoOverlay.
struct SavedLogo
{
    std::optional<QByteArray> png; // the bytes of a PNG file; none without a picture
    QString name;
    QString position = rawValue(LogoPosition::topRight);
    double widthFraction = LogoOverlay::mediumWidth;
    bool enabled = false;

    // The stored form of a view's logo; fails when the picture cannot be
    // encoded as PNG.
    static Result<SavedLogo> fromOverlay(const LogoOverlay &overlay);

    // The logo settings this record describes; fails on a position or width
    // the controls do not offer, or on a picture that is not a readable PNG.
    Result<LogoOverlay> restored() const;

    bool operator==(const SavedLogo &) const = default;
};

} // namespace orvendel
