// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/screen_capture_path.h"

#include "devices/wayland_outputs.h"
#include "platform/logging.h"

namespace orvendel {

ScreenCapturePath screenCapturePath()
{
    // The lambda runs only on the first call, under C++'s once-only initialization of a
    // function-local static, so the session is examined and logged once; every later call returns
    // the stored value, and the path cannot change while the process runs.
    static const ScreenCapturePath path = [] {
        if (isWaylandSession()) {
            qCInfo(lcDiscovery).noquote()
                << "Wayland session: screens are listed from the compositor's outputs and "
                   "captured through the desktop portal";
            return ScreenCapturePath::portal;
        }
        qCInfo(lcDiscovery).noquote() << "X11 session: screens are listed and captured through X11";
        return ScreenCapturePath::x11;
    }();
    return path;
}

QString screenAccessRefusedText(ScreenAccessRefusal why)
{
    // Each refusal has its own text; noScreen breaks out of the switch and gets the X11 text below
    // it, which also gives any value outside the enumeration a text, so every path returns.
    switch (why) {
    case ScreenAccessRefusal::declined:
        return QStringLiteral(
            "Screen sharing was declined in the desktop's sharing dialog. Open previews again "
            "and choose Share in the dialog. If no dialog appears, allow screen sharing for "
            "Orvendel in GNOME Settings → Privacy or KDE System Settings → Application "
            "Permissions; a sandboxed install (Flatpak, Snap) also needs its screen cast "
            "permission.");
    case ScreenAccessRefusal::failed:
        return QStringLiteral(
            "The desktop's screen sharing service failed and shared no screen. Open previews "
            "again; if it fails again, log out and back in, or update xdg-desktop-portal and "
            "your desktop's portal (xdg-desktop-portal-gnome, -kde or -wlr).");
    // Reached through portalRefusal when the portal reports unavailable: no session bus, no
    // ScreenCast properties, or no monitor source type.
    case ScreenAccessRefusal::noPortal:
        return QStringLiteral(
            "This Wayland desktop offers no screen sharing service, so no screen can be "
            "recorded. Install xdg-desktop-portal with your desktop's portal "
            "(xdg-desktop-portal-gnome, -kde or -wlr), then log out and back in.");
    case ScreenAccessRefusal::noScreen:
        break;
    }
    return QStringLiteral("No screen can be recorded here: the X display lists no monitor. "
                          "Start Orvendel inside your desktop session, then refresh sources.");
}

} // namespace orvendel
