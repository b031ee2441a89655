// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// The application window as the desktop portal's requests name their parent
// ("parent_window"): "x11:XID" on X11, "wayland:HANDLE" on Wayland (a handle
// the compositor exported for the window through xdg-foreign), empty while
// there is no window or the compositor exports none. The portal's dialogs
// (screen sharing, the file chooser) are then attached to our window, modal
// to it, instead of floating on their own.
//
// The window layer sets it; the portal clients read it when they ask. Any
// thread.
QString portalParentWindow();
void setPortalParentWindow(const QString &handle);

} // namespace orvendel
