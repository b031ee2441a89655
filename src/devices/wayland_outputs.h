// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

namespace orvendel {

// What the compositor tells about one wl_output.
struct WaylandOutputFacts
{
    QString name;      // connector name ("HDMI-A-1"), wl_output version 4 and later
    QString make;      // from the geometry event
    QString model;     // from the geometry event
    QPoint position;   // top left corner in the compositor's space
    QSize modePixels;  // the current mode, before the output's transform
    int transform = 0; // WL_OUTPUT_TRANSFORM_*
};

// One monitor of the Wayland session, as the studio lists it.
struct WaylandOutput
{
    // Stable for the same connector across runs (scene files and the stored
    // screen-sharing permissions use it).
    quint32 displayID = 0;
    QString connector;
    QString name;    // human-readable name of the monitor
    QPoint position; // top left corner in the compositor's space
    QSize pixelSize; // the picture as captured: the current mode, transformed
    bool primary = false;
};

// Whether this process runs in a Wayland session, where screens are captured
// only through the desktop portal.
bool isWaylandSession();

// Turns the compositor's answers into monitors: names, pixel sizes, IDs and
// which one is primary. Wayland has no primary output; the one at the
// origin of the compositor's space stands for it (the first one when none is).
// Outputs without a current mode are left out.
QList<WaylandOutput> waylandOutputsFrom(const QList<WaylandOutputFacts> &facts);

// Asks the compositor of $WAYLAND_DISPLAY for its outputs. Empty when there
// is no compositor to ask. Blocks for two round trips to the compositor: call
// it off the main thread.
QList<WaylandOutputFacts> queryWaylandOutputs(QString *whyNone = nullptr);

// queryWaylandOutputs then waylandOutputsFrom.
QList<WaylandOutput> waylandOutputs();

} // namespace orvendel
