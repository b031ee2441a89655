// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

namespace orvendel {

class PortalRequest;

// Keeps the session from idling while the application runs, through the
// desktop portal on the session bus or, without it, logind on the system bus.
// With neither bus it does nothing and says so in the log.
class IdleInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit IdleInhibitor(const QString &reason, QObject *parent = nullptr);
    ~IdleInhibitor() override;

    // Releases the inhibition; later calls do nothing.
    void end();
    bool held() const { return m_held; }

private:
    void askPortal();
    void dropPortal();
    void tryLogind();

    QString m_reason;
    PortalRequest *m_portal = nullptr; // the portal's inhibition, asked for or held
    int m_logindFd = -1;
    bool m_held = false;
    bool m_ended = false;
    bool m_sessionBus = false; // a session bus was there (its portal may still lack Inhibit)
};

} // namespace orvendel
