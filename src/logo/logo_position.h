// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvendel {

// Where a logo sits. The raw value of each case is also its display title.
enum class LogoPosition { topLeft, topRight, bottomLeft, bottomRight, center };

inline QString rawValue(LogoPosition position)
{
    switch (position) {
    case LogoPosition::topLeft:
        return QStringLiteral("Top left");
    case LogoPosition::topRight:
        return QStringLiteral("Top right");
    case LogoPosition::bottomLeft:
        return QStringLiteral("Bottom left");
    case LogoPosition::bottomRight:
        return QStringLiteral("Bottom right");
    case LogoPosition::center:
        return QStringLiteral("Center");
    }
    return {};
}

inline const QList<LogoPosition> &allLogoPositions()
{
    static const QList<LogoPosition> all{LogoPosition::topLeft, LogoPosition::topRight,
                                         LogoPosition::bottomLeft, LogoPosition::bottomRight,
                                         LogoPosition::center};
    return all;
}

// Exact, case-sensitive match of a raw value; anything else is no position.
inline std::optional<LogoPosition> logoPositionFromRawValue(const QString &text)
{
    for (LogoPosition p : allLogoPositions()) {
        if (rawValue(p) == text)
            return p;
    }
    return std::nullopt;
}

} // namespace orvendel
