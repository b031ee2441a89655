// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// Where the window answers on the session bus: its well-known name is the
// application's identifier, its object the identifier as a path.
struct ControlNames
{
    QString service;   // "com.orvendel.tarnwick"
    QString path;      // "/com/orvendel/tarnwick"
    QString interface; // "com.orvendel.tarnwick.Control"
    QString notNow;    // error: the window does not offer the command now
    QString refused;   // error: the window tried, and its message says why not

    static ControlNames current();
    static ControlNames forIdentifier(const QString &identifier);
};

} // namespace orvendel
