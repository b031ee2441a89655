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

} // namespace orvendel
