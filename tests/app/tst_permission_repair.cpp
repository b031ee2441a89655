// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/permission_repair.h"
#include "platform/program_runner.h"
#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

ProgramRunner::Outcome outcomeOf(bool started, int status = 0, QByteArray standardError = {})
{
    ProgramRunner::Outcome outcome;
    outcome.started = started;
    outcome.exitStatus = status;
    outcome.standardError = std::move(standardError);
    return outcome;
}

// Records each run and answers it at once with the scripted outcome.
class ScriptedRunner : public ProgramRunner
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QStringList environment;
    };
    QList<Call> calls;
    Outcome outcome = outcomeOf(true);

    void run(const QString &program, const QStringList &arguments,
             const QStringList &extraEnvironment,
             std::function<void(const Outcome &)> done) override
    {
        calls.append({program, arguments, extraEnvironment});
        done(outcome);
    }
};

QString confirmationText(const QString &label)
{
    return QStringLiteral("This clears only this app's saved ") + label +
           QStringLiteral(
               " permission. It does not grant access automatically or change your "
               "scenes, recordings, or other apps. Afterward, close Orvendel and "
               "start it again from your applications menu, open previews, and choose "
               "Allow when the system asks. Audio repair covers microphone/input access, not "
               "system audio or disconnected devices.");
}

struct Repair
{
    TakeRig rig;
    ScriptedRunner runner;
    int terminations = 0;
    std::unique_ptr<PermissionRepair> repair;

    explicit Repair(const QString &identifier = QStringLiteral("com.orvendel.tarnwick"))
    {
        repair = std::make_unique<PermissionRepair>(rig.studio, &rig.dialogs, &runner, identifier,
                                                    [this] { ++terminations; });
    }
    const FakeDialogs::Alert &alert(int i) const { return rig.dialogs.alerts.at(i); }
};

} // namespace

class TestPermissionRepair : public QObject
{
    Q_OBJECT

private slots:
    // The program's outcome decides the alert; the program is always the
    // permission store tool with an argument list.
    void outcomes_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        const QString reset = QStringLiteral("Permission reset. Reopen Orvendel.");
        const QString resetCamera = QStringLiteral(
            "Close this app, then start it again from your applications menu. Open previews and "
            "allow camera access when prompted. If the system does not ask, allow Orvendel in "
            "GNOME Settings → Privacy → Camera or KDE System Settings → Application Permissions, "
            "then start it again. For audio, choose an input instead of No audio.");
        const QString resetMicrophone = QStringLiteral(
            "Close this app, then start it again from your applications menu. Open previews and "
            "allow microphone/audio input access when prompted. If the system does not ask, "
            "allow Orvendel in GNOME Settings → Privacy → Microphone or KDE System Settings → "
            "Application Permissions, then start it again. For audio, choose an input instead "
            "of No audio.");
        const QString incomplete = QStringLiteral("Permission reset did not complete");
        auto incompleteText = [](const QString &status, const QString &service) {
            return QStringLiteral("The system returned status ") + status +
                   QStringLiteral(". Check GNOME Settings → Privacy → ") + service +
                   QStringLiteral(" or KDE System Settings → Application Permissions. On a "
                                  "managed computer, contact your administrator. See the "
                                  "included local permissions guide for a Terminal fallback.");
        };

        QTest::newRow("camera, exit 0")
            << false << true << 0 << QByteArray() << reset << resetCamera;
        QTest::newRow("microphone, exit 0")
            << true << true << 0 << QByteArray() << reset << resetMicrophone;
        QTest::newRow("exit 1") << false << true << 1 << QByteArray("error: something\n")
                                << incomplete << incompleteText("1", "Camera");
        QTest::newRow("negative status") << true << true << -3 << QByteArray() << incomplete
                                         << incompleteText("-3", "Microphone");
        // The store has never saved a camera choice for any application:
        // nothing to clear, which is what the repair is after.
        QTest::newRow("nothing stored for the camera")
            << false << true << 1 << QByteArray("error: No entry for camera\n") << reset
            << resetCamera;
        QTest::newRow("nothing stored for the microphone")
            << true << true << 1 << QByteArray("error: No entry for microphone\n") << reset
            << resetMicrophone;
        // Another table's answer is not this one's.
        QTest::newRow("no entry, but for another device")
            << false << true << 1 << QByteArray("error: No entry for microphone\n") << incomplete
            << incompleteText("1", "Camera");
        QTest::newRow("no entry as part of another line")
            << false << true << 1
            << QByteArray("error: GDBus.Error: peer says error: No entry for camera here\n")
            << incomplete << incompleteText("1", "Camera");
        QTest::newRow("cannot start")
            << false << false << 0 << QByteArray() << "Could not start permission repair"
            << "Use GNOME Settings → Privacy → Camera or KDE System Settings → Application "
               "Permissions, or the included local permissions guide. No reset was performed.";
        QTest::newRow("microphone, cannot start")
            << true << false << 0 << QByteArray() << "Could not start permission repair"
            << "Use GNOME Settings → Privacy → Microphone or KDE System Settings → Application "
               "Permissions, or the included local permissions guide. No reset was performed.";
    }

    void outcomes()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, started);
        QFETCH(int, status);
        QFETCH(QByteArray, standardError);
        QFETCH(QString, title);
        QFETCH(QString, text);

        Repair r;
        r.runner.outcome = outcomeOf(started, status, standardError);
        r.rig.dialogs.alertAnswers = {Dialogs::secondButton, Dialogs::secondButton};
        const auto service = microphone ? PermissionRepair::Service::microphone()
                                        : PermissionRepair::Service::camera();
        r.repair->repair(service);

        QCOMPARE(r.runner.calls.size(), 1);
        QCOMPARE(r.runner.calls.first().program, QStringLiteral("/usr/bin/flatpak"));
        QCOMPARE(r.runner.calls.first().arguments,
                 (QStringList{"permission-remove", "devices", microphone ? "microphone" : "camera",
                              "com.orvendel.tarnwick"}));
        QCOMPARE(r.runner.calls.first().environment, (QStringList{"LC_ALL=C", "LANGUAGE="}));

        QCOMPARE(r.rig.dialogs.alerts.size(), 2);
        const QString label = microphone ? "microphone/audio input" : "camera";
        QCOMPARE(r.alert(0).messageText, "Reset Orvendel's " + label + " permission?");
        QCOMPARE(r.alert(0).informativeText, confirmationText(label));
        QCOMPARE(r.alert(0).buttons, (QStringList{"Cancel", "Reset Permission"}));
        QCOMPARE(r.alert(1).messageText, title);
        QCOMPARE(r.alert(1).informativeText, text);
        const bool reset = title == QLatin1String("Permission reset. Reopen Orvendel.");
        QCOMPARE(r.alert(1).buttons,
                 reset ? QStringList({"Quit Now", "Stay Open"}) : QStringList());
        // "Stay Open" was chosen.
        QCOMPARE(r.terminations, 0);
    }

    void quitNowTerminates()
    {
        Repair r;
        r.rig.dialogs.alertAnswers = {Dialogs::secondButton, Dialogs::firstButton};
        r.repair->repair(PermissionRepair::Service::camera());
        QCOMPARE(r.rig.dialogs.alerts.size(), 2);
        QCOMPARE(r.terminations, 1);
    }

    // Cancel, the default button (Return), and a dismissed alert run nothing.
    void cancelRunsNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel") << int(Dialogs::firstButton);
        QTest::newRow("no known button") << 0;
    }
    void cancelRunsNothing()
    {
        QFETCH(int, answer);
        Repair r;
        r.rig.dialogs.alertAnswers = {answer};
        r.repair->repair(PermissionRepair::Service::microphone());
        QCOMPARE(r.rig.dialogs.alerts.size(), 1);
        QVERIFY(r.runner.calls.isEmpty());
        QCOMPARE(r.terminations, 0);
    }
    void returnKeyIsCancel()
    {
        Repair r; // no scripted answer: the default, first button
        r.repair->repair(PermissionRepair::Service::camera());
        QCOMPARE(r.rig.dialogs.alerts.size(), 1);
        QVERIFY(r.runner.calls.isEmpty());
    }

    // Another identity ends the repair before anything is asked or run.
    void wrongIdentifier_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("none") << QString();
        QTest::newRow("another application") << "org.example.other";
        QTest::newRow("differs in case") << "com.orvendel.Tarnwick";
        QTest::newRow("with a suffix") << "com.orvendel.tarnwick.desktop";
    }
    void wrongIdentifier()
    {
        QFETCH(QString, identifier);
        Repair r(identifier);
        r.rig.dialogs.alertAnswers = {Dialogs::secondButton};
        r.repair->repair(PermissionRepair::Service::camera());
        QVERIFY(r.rig.dialogs.alerts.isEmpty());
        QVERIFY(r.runner.calls.isEmpty());
    }

    // A take or open sources: the alert, nothing run.
    void takeGuard_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("recordersOpen");
        for (const char *phase :
             {"opening", "preview", "countdown", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase << true;
        QTest::newRow("idle with recorders held") << "idle" << true;
    }
    void takeGuard()
    {
        QFETCH(QString, phase);
        QFETCH(bool, recordersOpen);
        Repair r;
        r.rig.listSources();
        r.rig.openWith({"cam0"});
        QVERIFY(recordersOpen == !r.rig.studio->recorders().isEmpty());
        r.rig.peer().setPhase(phase);
        const QString message = r.rig.studio->message();

        r.rig.dialogs.alertAnswers = {Dialogs::secondButton};
        r.repair->repair(PermissionRepair::Service::camera());

        QVERIFY(r.runner.calls.isEmpty());
        QCOMPARE(r.rig.dialogs.alerts.size(), 1);
        QCOMPARE(r.alert(0).messageText, QStringLiteral("Finish your take first"));
        QCOMPARE(r.alert(0).informativeText,
                 QStringLiteral("Stop recording, wait for every export to finish, then choose "
                                "Change Setup before repairing permissions."));
        QVERIFY(r.alert(0).buttons.isEmpty());
        QCOMPARE(r.rig.studio->message(), message);
    }

    // An answer that comes after the repair is gone is dropped.
    void lateAnswer()
    {
        struct HeldRunner : ProgramRunner
        {
            std::function<void(const Outcome &)> pending;
            void run(const QString &, const QStringList &, const QStringList &,
                     std::function<void(const Outcome &)> done) override
            {
                pending = std::move(done);
            }
        } runner;
        TakeRig rig;
        rig.dialogs.alertAnswers = {Dialogs::secondButton, Dialogs::secondButton};
        auto repair = std::make_unique<PermissionRepair>(
            rig.studio, &rig.dialogs, &runner, QStringLiteral("com.orvendel.tarnwick"), [] {});
        repair->repair(PermissionRepair::Service::camera());
        QVERIFY(runner.pending);
        // A second request while the first runs starts nothing.
        repair->repair(PermissionRepair::Service::camera());
        QCOMPARE(rig.dialogs.alerts.size(), 1);

        repair.reset();
        runner.pending(outcomeOf(true));
        QCOMPARE(rig.dialogs.alerts.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPermissionRepair)
#include "tst_permission_repair.moc"
