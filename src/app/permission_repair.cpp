// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/permission_repair.h"

#include "platform/dialogs.h"
#include "platform/logging.h"
#include "platform/program_runner.h"
#include "studio/studio.h"

namespace orvendel {

namespace {

// The permission store answers a removal with this line when no application
// has ever saved a choice for the device: there is nothing to clear, which is
// what the repair is after. Any other failure is reported with its status.
bool nothingWasStored(const QByteArray &standardError, const QString &device)
{
    const QByteArray expected = "error: No entry for " + device.toUtf8();
    for (const QByteArray &line : standardError.split('\n')) {
        if (line.trimmed() == expected)
            return true;
    }
    return false;
}

} // namespace

PermissionRepair::Service PermissionRepair::Service::camera()
{
    return {QStringLiteral("Camera"), QStringLiteral("camera"), QStringLiteral("camera")};
}

PermissionRepair::Service PermissionRepair::Service::microphone()
{
    return {QStringLiteral("Microphone"), QStringLiteral("microphone/audio input"),
            QStringLiteral("microphone")};
}

PermissionRepair::PermissionRepair(Studio *studio, Dialogs *dialogs, ProgramRunner *runner,
                                   QString identifier, std::function<void()> terminate)
    : m_studio(studio), m_dialogs(dialogs), m_runner(runner), m_identifier(std::move(identifier)),
      m_terminate(std::move(terminate))
{}

QStringList PermissionRepair::arguments(const Service &service)
{
    return {QStringLiteral("permission-remove"), QStringLiteral("devices"), service.device,
            QLatin1String(expectedIdentifier)};
}

int PermissionRepair::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    if (!m_dialogs) {
        qCWarning(lcApp) << title << text;
        return Dialogs::firstButton;
    }
    return m_dialogs->runAlert(title, text, buttons);
}

void PermissionRepair::repair(const Service &service)
{
    if (m_studio->phase() != Studio::Idle || m_studio->busy() || !m_studio->recorders().isEmpty()) {
        alert(QStringLiteral("Finish your take first"),
              QStringLiteral("Stop recording, wait for every export to finish, then choose Change "
                             "Setup before repairing permissions."));
        return;
    }
    if (m_identifier != QLatin1String(expectedIdentifier))
        return;
    // One repair at a time: the window stays usable while the program runs.
    if (m_running)
        return;

    const QString &label = service.label;
    const int answer =
        alert(QStringLiteral("Reset Orvendel's ") + label + QStringLiteral(" permission?"),
              QStringLiteral("This clears only this app's saved ") + label +
                  QStringLiteral(
                      " permission. It does not grant access automatically or change your "
                      "scenes, recordings, or other apps. Afterward, close Orvendel and "
                      "start it again from your applications menu, open previews, and "
                      "choose Allow when the system asks. Audio repair covers microphone/input "
                      "access, not system audio or disconnected devices."),
              {QStringLiteral("Cancel"), QStringLiteral("Reset Permission")});
    if (answer != Dialogs::secondButton)
        return;

    m_running = true;
    // The tool's messages in their untranslated form, so that "nothing was
    // stored" can be told apart from a real failure.
    m_runner->run(QLatin1String(program), arguments(service),
                  {QStringLiteral("LC_ALL=C"), QStringLiteral("LANGUAGE=")},
                  [this, alive = std::weak_ptr<int>(m_alive),
                   service](const ProgramRunner::Outcome &outcome) {
                      if (!alive.lock())
                          return;
                      m_running = false;
                      if (!outcome.started)
                          return finish(service, false, false, 0);
                      const int status = outcome.crashed ? -1 : outcome.exitStatus;
                      const bool succeeded =
                          !outcome.crashed &&
                          (status == 0 || nothingWasStored(outcome.standardError, service.device));
                      finish(service, true, succeeded, status);
                  });
}

void PermissionRepair::finish(const Service &service, bool started, bool succeeded, int status)
{
    // Where the desktops keep the same choice: GNOME by device, KDE per application.
    const QString settings = QStringLiteral("GNOME Settings → Privacy → ") + service.service +
                             QStringLiteral(" or KDE System Settings → Application Permissions");
    if (!started) {
        alert(QStringLiteral("Could not start permission repair"),
              QStringLiteral("Use ") + settings +
                  QStringLiteral(", or the included local permissions guide. No reset was "
                                 "performed."));
        return;
    }
    if (!succeeded) {
        alert(QStringLiteral("Permission reset did not complete"),
              QStringLiteral("The system returned status ") + QString::number(status) +
                  QStringLiteral(". Check ") + settings +
                  QStringLiteral(". On a managed computer, contact your administrator. See the "
                                 "included local permissions guide for a Terminal fallback."));
        return;
    }
    const int answer = alert(
        QStringLiteral("Permission reset. Reopen Orvendel."),
        QStringLiteral("Close this app, then start it again from your applications menu. Open "
                       "previews and allow ") +
            service.label +
            QStringLiteral(
                " access when prompted. If the system does not ask, allow Orvendel in ") +
            settings +
            QStringLiteral(", then start it again. For audio, choose an input instead of No "
                           "audio."),
        {QStringLiteral("Quit Now"), QStringLiteral("Stay Open")});
    if (answer == Dialogs::firstButton && m_terminate)
        m_terminate();
}

} // namespace orvendel
