// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/meter_text.h"

#include <cstdio>

namespace orvendel {

namespace {

// Levels at or below this are shown as fixed floor texts instead of a number.
constexpr double floorDb = -60;

QString wholeDecibels(double value)
{
    char text[32];
    // "%.0f" rounds to a whole number with no decimal point, so -12.4 gives "-12".
    std::snprintf(text, sizeof text, "%.0f", value);
    return QString::fromLatin1(text);
}

} // namespace

QString MeterText::average(double average)
{
    // -60 gives "≤−60 dB", while -59.6 is above the floor and prints "-60 dB" after rounding.
    if (average <= floorDb)
        return QStringLiteral("\u2264\u221260 dB");
    return wholeDecibels(average) + QStringLiteral(" dB");
}

QString MeterText::peak(double peak)
{
    // A peak at or below the floor shows a dash instead of a number.
    if (peak <= floorDb)
        return QStringLiteral("Pk \u2014");
    return QStringLiteral("Pk ") + wholeDecibels(peak);
}

} // namespace orvendel
