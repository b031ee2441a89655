// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace orvendel {

// One monitor of the X display as XRandR reports it.
struct X11Display
{
    // Stable for the same connector across restarts of the display server
    // (scene files store it).
    quint32 displayID = 0;
    QString name;   // human-readable name of the monitor
    QRect geometry; // position and size in the X screen, in pixels
    bool primary = false;
};

// The monitors of the X display named by $DISPLAY, primary or not, in XRandR
// order. Empty when there is no X display (or on Wayland without X11).
QList<X11Display> x11Displays();

} // namespace orvendel
