// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/menu_enablement.h"

#include <QString>

namespace orvendel {

// Why the window does not offer a command right now, in its own words: what
// a client outside the window is told when the command's menu item is
// disabled. Only meaningful when menuCommandEnabled says no.
QString controlRefusal(MenuCommand command, const MenuState &state);

} // namespace orvendel
