// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

namespace orvendel {

class PortalRequest;

// While a take runs (starting, recording, finishing its files), keeps a closed
// lid or an idle timer from suspending the machine, and makes a shutdown
// announce itself and wait before it goes on, so the files can be finished.
// Uses logind on the system bus: a "sleep" block lock and a "shutdown" delay
// lock. Without logind, the desktop portal's suspend inhibition stands in for
// the sleep lock. With no bus at all it does nothing and says so in the log.
class TakeInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit TakeInhibitor(QObject *parent = nullptr);
    ~TakeInhibitor() override;

    // Takes the locks; does nothing while they are held or being asked for.
    void hold();
    // Gives them back; a lock granted after this is given back at once.
    void release();

    bool holding() const { return m_wanted; }
    bool sleepLocked() const { return m_sleepFd >= 0 || m_portalHeld; }
    bool shutdownLocked() const { return m_shutdownFd >= 0; }

signals:
    // The system is about to shut down (logind's PrepareForShutdown); the
    // shutdown waits for the delay lock or its own time limit.
    void shutdownComing();

private slots:
    // Connected by name: the D-Bus signal connection has no other form.
    void onPrepareForShutdown(bool starting);

private:
    void askLogind(const QString &what, const QString &mode, int *fd);
    void askPortal();
    void dropPortal();
    void closeLocks();

    bool m_wanted = false;
    quint64 m_generation = 0; // answers to an earlier hold() are given back
    int m_sleepFd = -1;
    int m_shutdownFd = -1;
    PortalRequest *m_portal = nullptr; // the portal's suspend inhibition, asked for or held
    bool m_portalHeld = false;
    bool m_watchingShutdown = false;
};

} // namespace orvendel
