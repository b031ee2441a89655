// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// The application's about panel: its name, version and icon.
struct AboutPanel
{
    static QString title() { return QStringLiteral("About Orvendel"); }
    // "Orvendel" and "Version 0.1.0" as the panel shows them, in plain text.
    static QString text(const QString &version);
    // Shows the panel over the application's windows until it is closed.
    static void show();
};

} // namespace orvendel
