// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/display_listing.h"

#include "devices/screen_capture_path.h"
#include "devices/wayland_outputs.h"
#include "devices/x11_displays.h"

#include <QHash>

#include <algorithm>

namespace orvendel {

void distinguishAlikeDisplays(QList<ListedDisplay> &displays)
{
    QHash<QString, QList<qsizetype>> byName;
    for (qsizetype i = 0; i < displays.size(); ++i)
        byName[displays.at(i).name].append(i);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        QList<qsizetype> alike = it.value();
        if (alike.size() < 2)
            continue;
        const auto place = [&displays](qsizetype i) {
            return displays.at(i).geometry.topLeft();
        };
        if (alike.size() == 2) {
            std::sort(alike.begin(), alike.end(), [&](qsizetype a, qsizetype b) {
                const QPoint pa = place(a), pb = place(b);
                return pa.x() != pb.x() ? pa.x() < pb.x() : pa.y() < pb.y();
            });
            const bool sideBySide = place(alike.at(0)).x() != place(alike.at(1)).x();
            displays[alike.at(0)].name +=
                sideBySide ? QStringLiteral(" (left)") : QStringLiteral(" (top)");
            displays[alike.at(1)].name +=
                sideBySide ? QStringLiteral(" (right)") : QStringLiteral(" (bottom)");
            continue;
        }
        for (const qsizetype i : std::as_const(alike))
            displays[i].name += QStringLiteral(" (at %1,%2)").arg(place(i).x()).arg(place(i).y());
    }
}

QList<ListedDisplay> listDisplays()
{
    QList<ListedDisplay> list;
    if (screenCapturePath() == ScreenCapturePath::portal) {
        // Never the Xwayland screen, even where $DISPLAY is set.
        for (const WaylandOutput &output : waylandOutputs())
            list.append({output.displayID, output.name, QRect(output.position, output.pixelSize),
                         output.primary});
        distinguishAlikeDisplays(list);
        return list;
    }
    for (const X11Display &display : x11Displays())
        list.append({display.displayID, display.name, display.geometry, display.primary});
    distinguishAlikeDisplays(list);
    return list;
}

} // namespace orvendel
