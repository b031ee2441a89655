// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// A capturable display; its identity is "screen:" + displayID in decimal.
struct ScreenChoice
{
    quint32 displayID = 0;
    QString name;

    QString id() const { return QStringLiteral("screen:") + QString::number(displayID); }
    bool operator==(const ScreenChoice &other) const { return displayID == other.displayID; }
};

} // namespace orvendel
