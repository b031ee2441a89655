#include "devices/display_listing.h"

#include "devices/screen_capture_path.h"
#include "devices/wayland_outputs.h"
#include "devices/x11_displays.h"

namespace orvendel {

QList<ListedDisplay> listDisplays()
{
    QList<ListedDisplay> list;
    if (screenCapturePath() == ScreenCapturePath::portal) {
        // Never the Xwayland screen, even where $DISPLAY is set.
        for (const WaylandOutput &output : waylandOutputs())
            list.append({output.displayID, output.name, QRect(output.position, output.pixelSize),
                         output.primary});
        return list;
    }
    for (const X11Display &display : x11Displays())
        list.append({display.displayID, display.name, display.geometry, display.primary});
    return list;
}

} // namespace orvendel
