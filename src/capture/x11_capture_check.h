#pragma once

#include <QString>

namespace orvendel {

// Whether the screen can be captured through X11 (ximagesrc) here: an X
// display is reachable and it is a real X server, not Xwayland on a Wayland
// session (which only shows X11 windows). When not, reason says why.
// Answers at once; there is nothing to ask the user on X11.
bool x11ScreenCaptureAvailable(QString *reason = nullptr);

} // namespace orvendel
