// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace orvendel {

// The desktop portal's restore tokens, one per display ID, kept in the
// application's settings so that a later take of the same screen opens
// without asking again. A token is used once: the portal hands out a new one
// with every grant, which replaces the old.
//
// Tokens are not logged. They stay out of scene files on purpose: a scene
// travels between machines and users, and a token is good for one use on
// the machine and session that got it.
class ScreenCastTokens
{
public:
    // Settings in the given file; empty means the application's own settings.
    explicit ScreenCastTokens(const QString &settingsFile = {});

    QString token(quint32 displayID) const;
    void store(quint32 displayID, const QString &token);
    void forget(quint32 displayID);

private:
    QString m_settingsFile;
};

} // namespace orvendel
