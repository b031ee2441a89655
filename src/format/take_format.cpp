// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "format/take_format.h"

namespace orvendel::take {

bool isResolutionLabel(QStringView label)
{
    // Exact, case-sensitive match: "4k" is not a label.
    for (const Resolution &step : resolutionLadder)
        if (label == step.label)
            return true;
    return false;
}

QSize resolutionSize(QStringView label)
{
    for (const Resolution &step : resolutionLadder)
        if (label == step.label)
            return step.size;
    // An unknown label gives the ladder's first size, 1280 × 720.
    return resolutionLadder.front().size;
}

QString resolutionLabel(QSize size)
{
    for (const Resolution &step : resolutionLadder)
        if (size == step.size)
            return step.label;
    // A size off the ladder, say 1600 × 900, gets "720p".
    return defaultResolutionLabel;
}

QString resolutionStatusLabel(QSize size)
{
    for (const Resolution &step : resolutionLadder)
        if (size == step.size)
            return step.statusLabel;
    return resolutionLadder.front().statusLabel;
}

bool isClosingLogLine(QStringView text)
{
    // The two ending lines must match whole; the interrupted line only by its prefix, since the
    // moment follows it.
    return text == logEndedSaved || text == logEndedWithWarnings ||
           text.startsWith(logInterruptedPrefix);
}

} // namespace orvendel::take
