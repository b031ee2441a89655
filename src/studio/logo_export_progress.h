// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvendel {

// The card's text while a logo is burned in, from the export's reports of
// how far it is: the share done and, once its pace is known, the time left
// ("Adding logo… 40% · 12 s left"). Every new text is a new state of the
// view, so one is given at most once a second (the end excepted) and only
// when it differs from the last.
//
// The pace is measured from the first report: an export that followed the
// recording starts far along, and what it did before is not part of its
// pace now. A report below the first means the export started over (a
// follow that could not go on is exported again from the start): the pace
// is measured again from there. Pure: the caller gives each report's time.
class LogoExportProgress
{
public:
    struct Shown
    {
        QString text;
        // How long the export still needs, once its pace is known.
        std::optional<double> secondsLeft = std::nullopt;

        friend bool operator==(const Shown &, const Shown &) = default;
    };

    // How long the card keeps a text before the next one.
    static constexpr qint64 intervalMs = 1000;

    // A report of fraction done (0 to 1) at atMs, on any clock that only
    // goes forward. The text to show now, or none when the card stays as it is.
    std::optional<Shown> report(qint64 atMs, double fraction);

private:
    QString m_text;
    qint64 m_shownAtMs = -1; // none shown yet
    // Where the pace is measured from.
    std::optional<double> m_firstFraction;
    qint64 m_firstAtMs = 0;
};

} // namespace orvendel
