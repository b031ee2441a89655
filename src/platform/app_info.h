// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// What the application bundle supplies on the desktop: identifier, version,
// help addresses and the resource folder (icon, header logo, Help/ pages).
struct AppInfo
{
    QString identifier;   // "com.orvendel.tarnwick"
    QString shortVersion; // empty when unknown
    QString manualURL;    // may be empty
    QString supportURL;   // may be empty

    static AppInfo current();
    // The folder with AppIcon.png, Orvendel.png and Help/, or empty when none is found.
    static QString resourceFolder();
};

} // namespace orvendel
