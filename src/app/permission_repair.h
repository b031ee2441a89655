// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvendel {

class Dialogs;
class ProgramRunner;
class Studio;

// Clears this application's saved camera or microphone choice in the
// desktop's permission store, so that the system asks again at the next use.
class PermissionRepair
{
public:
    // What one repair command clears: the service named in the texts, the
    // label used in the dialogs and the permission store's device.
    struct Service
    {
        QString service;
        QString label;
        QString device;

        static Service camera();
        static Service microphone();
    };

    static constexpr const char *program = "/usr/bin/flatpak";
    static constexpr const char *expectedIdentifier = "com.orvendel.tarnwick";

    // identifier: the running application's ID (its desktop file name).
    // terminate: asks the application to quit through its gating.
    PermissionRepair(Studio *studio, Dialogs *dialogs, ProgramRunner *runner, QString identifier,
                     std::function<void()> terminate);

    void repair(const Service &service);

    // The program's arguments for a service.
    static QStringList arguments(const Service &service);

private:
    void finish(const Service &service, bool started, bool succeeded, int status);
    int alert(const QString &title, const QString &text, const QStringList &buttons = {});

    Studio *m_studio = nullptr;
    Dialogs *m_dialogs = nullptr;
    ProgramRunner *m_runner = nullptr;
    QString m_identifier;
    std::function<void()> m_terminate;
    bool m_running = false;
    // Lets a program's late answer find out that the repair is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace orvendel
