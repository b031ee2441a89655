// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

namespace orvendel {

// How long a logo export still needs, from how far it has come in how much
// time: the rest at the pace so far. No estimate before the export has run
// long enough for its pace to mean something.
std::optional<double> logoExportSecondsLeft(double fraction, double elapsedSeconds);

// The card's text while a logo is burned in: "Adding logo…", then the share
// done and, once known, the time left ("Adding logo… 40% · 12 s left").
QString addingLogoText(double fraction, std::optional<double> secondsLeft);

// A time left as the status line and the cards say it: "12 s", "2 min 5 s".
QString timeLeftText(double seconds);

} // namespace orvendel
