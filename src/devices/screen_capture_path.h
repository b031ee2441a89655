// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// How screens are captured in this session, decided once per process.
enum class ScreenCapturePath {
    x11,    // XRandR lists the monitors, ximagesrc captures them
    portal, // Wayland: the compositor lists the outputs, the desktop portal
            // hands over a PipeWire stream. Never X11 capture of Xwayland,
            // which shows only X11 windows and records black elsewhere.
};

// The path for this process: the portal in a Wayland session ($WAYLAND_DISPLAY
// set, or $XDG_SESSION_TYPE "wayland"), X11 otherwise. Logged the first time.
ScreenCapturePath screenCapturePath();

// Why the screen may not be captured.
enum class ScreenAccessRefusal {
    declined, // the user cancelled or refused the desktop's sharing dialog
    failed,   // the desktop portal answered with an error or ended the request
    noPortal, // Wayland without a screen cast portal on the session bus
    noScreen, // X11 lists no monitor (no X display, or Xwayland only)
};

// What the user is told when screen capture is not permitted: what happened
// and what to do about it on a Linux desktop.
QString screenAccessRefusedText(ScreenAccessRefusal why);

} // namespace orvendel
