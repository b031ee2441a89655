// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/logo_export_progress.h"

#include "logo/logo_export_estimate.h"

namespace orvendel {

std::optional<LogoExportProgress::Shown> LogoExportProgress::report(qint64 atMs, double fraction)
{
    if (!m_firstFraction || fraction < *m_firstFraction) {
        // A first report of the end has no pace before it: measured from nothing done.
        m_firstFraction = fraction < 1.0 ? fraction : 0.0;
        m_firstAtMs = atMs;
    }
    if (m_shownAtMs >= 0 && atMs - m_shownAtMs < intervalMs && fraction < 1.0)
        return std::nullopt;
    const double from = *m_firstFraction;
    const std::optional<double> left = logoExportSecondsLeft((fraction - from) / (1.0 - from),
                                                             double(atMs - m_firstAtMs) / 1000.0);
    const QString text = addingLogoText(fraction, left);
    if (text == m_text)
        return std::nullopt;
    m_text = text;
    m_shownAtMs = atMs;
    return Shown{text, left};
}

} // namespace orvendel
