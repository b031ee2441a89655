// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace orvendel {

// One display that can be captured, whichever way this session captures
// screens: an XRandR monitor, or a Wayland compositor's output.
struct ListedDisplay
{
    quint32 displayID = 0; // stable for the same connector across runs
    QString name;          // human-readable name of the monitor
    QRect geometry;        // position and size in pixels
    bool primary = false;
};

// The displays of this session, on its screen capture path. Blocks for a
// round trip to the display server or compositor.
QList<ListedDisplay> listDisplays();

// Monitors of the same model have the same name: each of them gets its place
// beside the others of its name, from their positions ("left", "right";
// "top", "bottom" when stacked; "at X,Y" among three or more), so the same
// setup reads the same on every run. Names that differ are left as they are.
void distinguishAlikeDisplays(QList<ListedDisplay> &displays);

} // namespace orvendel
