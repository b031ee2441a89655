// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_export_estimate.h"

#include <algorithm>
#include <cmath>

namespace orvendel {

namespace {

// Before this much of the movie or this much time, the pace is mostly the
// pipeline starting up.
constexpr double leastFraction = 0.02;
constexpr double leastElapsedSeconds = 1.0;

} // namespace

std::optional<double> logoExportSecondsLeft(double fraction, double elapsedSeconds)
{
    if (!std::isfinite(fraction) || !std::isfinite(elapsedSeconds) || fraction < leastFraction ||
        elapsedSeconds < leastElapsedSeconds)
        return std::nullopt;
    if (fraction >= 1.0)
        return 0.0;
    return elapsedSeconds * (1.0 - fraction) / fraction;
}

QString timeLeftText(double seconds)
{
    const qint64 whole = qint64(std::ceil(std::max(0.0, seconds)));
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    if (whole % 60 == 0)
        return QStringLiteral("%1 min").arg(whole / 60);
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
}

QString addingLogoText(double fraction, std::optional<double> secondsLeft)
{
    QString text = QStringLiteral("Adding logo…");
    if (!std::isfinite(fraction))
        return text;
    // 100% only once the movie is whole.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    text += QStringLiteral(" %1%").arg(percent);
    if (secondsLeft)
        text += QStringLiteral(" · ") + timeLeftText(*secondsLeft) + QStringLiteral(" left");
    return text;
}

} // namespace orvendel
