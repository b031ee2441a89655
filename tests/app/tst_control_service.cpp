// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's commands on the session bus, over a private bus with the
// studio on fakes: when each command answers, what it answers when the
// window does not offer it, and that a refusal changes nothing.
#include "app/control_client.h"
#include "app/control_service.h"
#include "app/menu_controller.h"
#include "support/take_rig.h"

#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

using namespace orvendel;
using namespace orvendel::test;

class TestControlService : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    // Bus address printed by the private dbus-daemon in initTestCase. Every test connects to it;
    // each Window opens its own connections.
    QString m_address;

    // Declaration order is construction order: menus needs rig.studio, and service needs both.
    // client starts as an empty, unconnected connection until the constructor assigns it.
    struct Window
    {
        TakeRig rig;
        MenuController menus{rig.studio, nullptr, nullptr, {}};
        ControlService service{rig.studio, &menus};
        QDBusConnection client{QString()};

        explicit Window(const QString &address)
        {
            rig.listSources();
            // A fresh UUID per Window keeps connection names unique across tests and data rows,
            // because a QDBusConnection with a name already in use returns the existing
            // connection.
            const QString name = QUuid::createUuid().toString();
            // The service and the client use separate connections, so each call travels over the
            // bus as from another peer.
            service.registerOn(QDBusConnection::connectToBus(address, name + "-window"));
            client = QDBusConnection::connectToBus(address, name + "-client");
        }

        // asyncCall returns at once, so a test can keep driving the studio while the reply is
        // pending.
        QDBusPendingCall call(const QString &method, const QVariantList &arguments = {})
        {
            const ControlNames &names = service.names();
            QDBusMessage message =
                QDBusMessage::createMethodCall(names.service, names.path, names.interface, method);
            message.setArguments(arguments);
            return client.asyncCall(message);
        }
    };

    // The answer once it has come; the studio keeps working meanwhile.
    static QDBusMessage answer(QDBusPendingCall call)
    {
        // qWaitFor runs the event loop while it waits, so the studio and the service keep working.
        // After 5 seconds it gives an empty message, and the caller's type check then fails.
        if (!QTest::qWaitFor([&] { return call.isFinished(); }, 5000))
            return {};
        return call.reply();
    }

    static bool waiting(const QDBusPendingCall &call)
    {
        // The main queue is drained and 100 ms pass first, so a reply that the state at this point
        // already allows would have arrived.
        TakeRig::drainMainQueue();
        QTest::qWait(100);
        return !call.isFinished();
    }

private slots:
    void initTestCase()
    {
        // Without dbus-daemon the whole test case is skipped, since every test needs the private
        // bus.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("needs dbus-daemon for a private bus");
        // --print-address=1 writes the bus address to standard output, read below as one line.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        // Retries until a whole line has arrived, waiting up to 100 ms for more output on each
        // try.
        QTRY_VERIFY(m_bus.canReadLine() || (m_bus.waitForReadyRead(100) && m_bus.canReadLine()));
        // trimmed() drops the newline that ends the printed address.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        // Stops the private bus once all tests have run.
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    // Every command the menus would not offer now: the error, its reason,
    // and the window's state untouched.
    void notNow_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reason");
        QTest::newRow("record while idle") << "idle"
                                           << "Record"
                                           << "Open previews before recording.";
        QTest::newRow("open with no source") << "idle"
                                             << "OpenPreviews"
                                             << "Select at least one camera or screen.";
        QTest::newRow("stop while idle") << "idle"
                                         << "Stop"
                                         << "No take is recording. Previews are not open.";
        QTest::newRow("cancel while idle") << "idle"
                                           << "CancelCountdown"
                                           << "No countdown is running. Previews are not open.";
        QTest::newRow("change setup while idle") << "idle"
                                                 << "ChangeSetup"
                                                 << "Previews are not open.";
        QTest::newRow("open twice") << "preview"
                                    << "OpenPreviews"
                                    << "Previews are already open.";
        QTest::newRow("stop before the take") << "preview"
                                              << "Stop"
                                              << "No take is recording. Previews are open.";
        QTest::newRow("stop in the countdown") << "countdown"
                                               << "Stop"
                                               << "The countdown is running; cancel it instead.";
        QTest::newRow("record in the countdown") << "countdown"
                                                 << "Record"
                                                 << "The countdown is already running.";
        QTest::newRow("record while recording") << "recording"
                                                << "Record"
                                                << "A take is already recording.";
        QTest::newRow("change setup while recording") << "recording"
                                                      << "ChangeSetup"
                                                      << "A take is recording; stop it first.";
        QTest::newRow("stop twice") << "stopping"
                                    << "Stop"
                                    << "Stop was already given. The take is finishing its files.";
    }

    void notNow()
    {
        QFETCH(QString, phase);
        QFETCH(QString, method);
        QFETCH(QString, reason);
        Window window(m_address);
        TakeRig &rig = window.rig;
        // For idle rows nothing is set up, so no camera is selected, which is what "open with no
        // source" needs. The other phases are reached step by step below.
        if (phase != "idle" || method != "OpenPreviews") {
            if (phase != "idle")
                rig.openWith({QStringLiteral("cam0")});
            if (phase == "countdown" || phase == "recording" || phase == "stopping")
                rig.studio->record();
            if (phase == "recording" || phase == "stopping") {
                // 5000 and then 150 ms of scheduler time end the countdown and move the studio to
                // Starting, as recordAnswersOnceTheTakeRecords checks. The single recorder's event
                // then makes it Recording.
                rig.scheduler.advance(5000);
                rig.scheduler.advance(150);
                rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
            }
            if (phase == "stopping")
                rig.studio->stop();
        }
        // Guards the setup: the refusal checks mean nothing unless the intended phase was reached.
        QCOMPARE(rig.studio->phaseName(), phase);
        // A snapshot of the published state, compared after the refused call.
        const QVariantMap before = window.service.state();

        const QDBusMessage reply = answer(window.call(method));
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("com.orvendel.tarnwick.Error.NotNow"));
        QCOMPARE(reply.errorMessage(), reason);
        // A refusal leaves every published state value exactly as before.
        QCOMPARE(window.service.state(), before);
    }

    void openPreviewsAnswersOnceTheyAreOpen()
    {
        Window window(m_address);
        TakeRig &rig = window.rig;
        rig.studio->setCameraID(0, QStringLiteral("cam0"));
        rig.studio->setCameraID(1, QStringLiteral("cam1"));
        // The call goes out before either recorder has prepared, so its reply must wait.
        const QDBusPendingCall call = window.call(QStringLiteral("OpenPreviews"));
        // QTRY_ because the call reaches the service through the bus and the event loop.
        QTRY_COMPARE(rig.studio->phase(), Studio::Opening);
        QTRY_VERIFY(rig.rec(0) && rig.rec(1));
        rig.rec(0)->completePrepare();
        // With only one of two recorders prepared, the call is still unanswered.
        QVERIFY(waiting(call));
        rig.rec(1)->completePrepare();
        const QDBusMessage reply = answer(call);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The reply carries the studio's own message at the moment previews opened.
        QCOMPARE(reply.arguments().value(0).toString(), rig.studio->message());
        QCOMPARE(rig.studio->phase(), Studio::Preview);
    }

    // The window tried: the command answers with the window's own message.
    void refusedWithTheWindowsMessage_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("same camera twice") << "duplicate"
                                           << "Select each camera or display only once.";
        QTest::newRow("a camera fails to open")
            << "prepare fails"
            << "Could not open every camera. See slot errors, check USB connections, and try 720p.";
        QTest::newRow("countdown canceled") << "cancel"
                                            << "Countdown canceled. Ready when you are.";
        QTest::newRow("no room for the take")
            << "no space"
            << "Less than 1 GB free. Choose another destination or free disk space.";
    }

    void refusedWithTheWindowsMessage()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        Window window(m_address);
        TakeRig &rig = window.rig;
        // A completed placeholder, so call holds a value before each branch replaces it.
        QDBusPendingCall call = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        if (situation == "duplicate") {
            rig.studio->setCameraID(0, QStringLiteral("cam0"));
            // The same camera on two views is refused.
            rig.studio->setCameraID(1, QStringLiteral("cam0"));
            call = window.call(QStringLiteral("OpenPreviews"));
        } else if (situation == "prepare fails") {
            rig.studio->setCameraID(0, QStringLiteral("cam0"));
            call = window.call(QStringLiteral("OpenPreviews"));
            QTRY_COMPARE(rig.studio->phase(), Studio::Opening);
            QTRY_VERIFY(rig.rec(0));
            // Preparing fails with an error text; the pending call then gets the window's message.
            rig.rec(0)->completePrepare(QStringLiteral("Camera busy."));
        } else {
            rig.openWith({QStringLiteral("cam0")});
            call = window.call(QStringLiteral("Record"));
            // The Record call stays pending through the countdown.
            QTRY_COMPARE(rig.studio->phase(), Studio::Countdown);
            QVERIFY(waiting(call));
            if (situation == "cancel") {
                // CancelCountdown itself succeeds and returns the message, while the pending
                // Record is refused with that same text.
                const QDBusMessage canceled =
                    answer(window.call(QStringLiteral("CancelCountdown")));
                QCOMPARE(canceled.arguments().value(0).toString(), message);
            } else {
                // 999,999,999 bytes is just under 1,000,000,000, so the space check at the end of
                // the countdown refuses the take.
                rig.space.bytes = 999'999'999;
                rig.scheduler.advance(5000);
                rig.scheduler.advance(150);
            }
        }
        const QDBusMessage reply = answer(call);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // Refused, unlike NotNow, means the command was tried and failed on the way.
        QCOMPARE(reply.errorName(), QStringLiteral("com.orvendel.tarnwick.Error.Refused"));
        QCOMPARE(reply.errorMessage(), message);
    }

    void recordAnswersOnceTheTakeRecords()
    {
        Window window(m_address);
        TakeRig &rig = window.rig;
        rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")});
        const QDBusPendingCall call = window.call(QStringLiteral("Record"));
        QTRY_COMPARE(rig.studio->phase(), Studio::Countdown);
        rig.scheduler.advance(5000);
        rig.scheduler.advance(150);
        // After the countdown the studio is Starting until each recorder reports recording.
        QCOMPARE(rig.studio->phase(), Studio::Starting);
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        // With one of two recorders recording, the call waits and LastTakeResult reads "running".
        QVERIFY(waiting(call));
        QCOMPARE(window.service.state().value("LastTakeResult").toString(),
                 QStringLiteral("running"));
        rig.rec(1)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        const QDBusMessage reply = answer(call);
        QCOMPARE(reply.arguments().value(0).toString(),
                 QStringLiteral("Recording separate perspective files."));

        // Change setup answers once the sources are released.
        answer(window.call(QStringLiteral("Stop")));
        // One file saved and one failed: the take ends with warnings and the studio returns to
        // Preview.
        rig.rec(0)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: A.mov"), true);
        rig.rec(1)->fire(RecorderEvent::Kind::failed, QStringLiteral("Could not write."), true);
        QCOMPARE(rig.studio->phase(), Studio::Preview);
        QCOMPARE(window.service.state().value("LastTakeResult").toString(),
                 QStringLiteral("warnings"));
        for (int view : {0, 1})
            rig.rec(view)->closeMode = FakeRecorder::CloseMode::held;
        const QDBusPendingCall release = window.call(QStringLiteral("ChangeSetup"));
        QTRY_COMPARE(rig.studio->phase(), Studio::Closing);
        QVERIFY(waiting(release));
        for (int view : {0, 1})
            rig.rec(view)->completeClose();
        // Once both recorders have closed, ChangeSetup answers with the next-step message.
        QCOMPARE(answer(release).arguments().value(0).toString(),
                 QStringLiteral("Change your selections or open previews again."));
    }

    void loadSceneTakesAWholePathAndPropertiesAreReadOnly()
    {
        Window window(m_address);
        // A relative path is rejected as invalid arguments, with its own message.
        const QDBusMessage relative =
            answer(window.call(QStringLiteral("LoadScene"), {QStringLiteral("scene.json")}));
        QCOMPARE(relative.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QCOMPARE(relative.errorMessage(),
                 QStringLiteral("The scene file must be given by its full path."));
        // A full path to a missing file is tried and refused, with the load error after a fixed
        // prefix.
        const QDBusMessage missing = answer(window.call(
            QStringLiteral("LoadScene"), {window.rig.dir.filePath(QStringLiteral("none.json"))}));
        QCOMPARE(missing.errorName(), QStringLiteral("com.orvendel.tarnwick.Error.Refused"));
        QVERIFY2(missing.errorMessage().startsWith(QStringLiteral("Scene was not loaded: ")),
                 qPrintable(missing.errorMessage()));

        const ControlNames &names = window.service.names();
        // A standard Properties.Set on Phase, which the service must reject.
        QDBusMessage set = QDBusMessage::createMethodCall(
            names.service, names.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        set << names.interface << QStringLiteral("Phase")
            << QVariant::fromValue(QDBusVariant(QStringLiteral("recording")));
        QCOMPARE(answer(window.client.asyncCall(set)).errorName(),
                 QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
        // The refused write left the studio idle.
        QCOMPARE(window.rig.studio->phase(), Studio::Idle);
    }

    // A bus that lets other users in (a session bus never does by
    // default): a program of another user is refused before its call is
    // looked at, and the window's own user is still answered.
    void anotherUsersProgramIsRefused()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
        // Switching to another user needs root, setpriv to do it, and gdbus to call from that
        // user.
        if (::getuid() != 0 || setpriv.isEmpty() || gdbus.isEmpty())
            QSKIP("needs root, setpriv and gdbus to call as another user");
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // This bus lets any user connect and send to any destination, so the refusal checked below
        // can only come from the service itself.
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                         "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                         "busconfig.dtd\">\n<busconfig><type>session</type><keep_umask/>"
                         "<listen>unix:abstract=orvendel-test-%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow user=\"*\"/>"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                         "</busconfig>\n")
                         .arg(QUuid::createUuid().toString(QUuid::Id128))
                         .toUtf8());
        config.close();
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config.fileName(), "--nofork",
                                                  "--nopidfile", "--print-address=1"});
        QVERIFY(bus.waitForStarted());
        // The scope guard stops the daemon on every way out of the test, including a failed check.
        const auto stop = qScopeGuard([&bus] {
            bus.terminate();
            bus.waitForFinished();
        });
        QTRY_VERIFY(bus.canReadLine() || (bus.waitForReadyRead(100) && bus.canReadLine()));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        Window window(address);
        window.rig.openWith({QStringLiteral("cam0")});
        QCOMPARE(window.rig.studio->phase(), Studio::Preview);
        const ControlNames &names = window.service.names();
        QProcess other;
        // gdbus runs as uid and gid 65534 with no supplementary groups, a user other than the root
        // running the window, and calls Record, which preview would allow.
        other.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", gdbus, "call",
                              "--address", address, "--dest", names.service, "--object-path",
                              names.path, "--method", names.interface + ".Record"});
        // Waits up to 10 seconds for the other process to exit.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 10000);
        const QString error = QString::fromUtf8(other.readAllStandardError());
        // gdbus exits with 1 when the call returns an error.
        QCOMPARE(other.exitCode(), 1);
        QVERIFY2(error.contains(QStringLiteral("AccessDenied")) &&
                     error.contains(QStringLiteral(
                         "Only programs of the user who runs the window may control it.")),
                 qPrintable(error));
        // Runs anything the refused call may have queued, then checks that the phase did not move.
        TakeRig::drainMainQueue();
        QCOMPARE(window.rig.studio->phase(), Studio::Preview);

        // The window's own user still gets an answer on the same bus.
        const QDBusMessage own = answer(window.call(QStringLiteral("GetState")));
        QCOMPARE(own.type(), QDBusMessage::ReplyMessage);
        // qdbus_cast unpacks the map, which may arrive as a QDBusArgument rather than a
        // QVariantMap.
        QCOMPARE(qdbus_cast<QVariantMap>(own.arguments().value(0)).value("Phase").toString(),
                 QStringLiteral("preview"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        // An empty error column means the arguments parse cleanly.
        QTest::newRow("status --json") << QStringList{"status", "--json"} << "";
        QTest::newRow("load a file") << QStringList{"load", "a b.json"} << "";
        QTest::newRow("wait with a timeout") << QStringList{"wait-saved", "--timeout", "2.5"} << "";
        QTest::newRow("nothing") << QStringList{} << "control needs a command.";
        QTest::newRow("unknown") << QStringList{"pause"} << "Unknown command: pause";
        QTest::newRow("load without file") << QStringList{"load"} << "load needs a scene file.";
        QTest::newRow("two files") << QStringList{"load", "a", "b"} << "Unexpected argument: b";
        QTest::newRow("json elsewhere")
            << QStringList{"stop", "--json"} << "--json goes with status.";
        QTest::newRow("bad timeout") << QStringList{"record", "--timeout=0"}
                                     << "--timeout needs a positive number of seconds.";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // Parses only; no bus is involved.
        const ControlArguments parsed = parseControlArguments(arguments);
        QCOMPARE(parsed.error, error);
        // The command is invalid exactly when an error message was set.
        QCOMPARE(parsed.command == ControlArguments::Command::invalid, !error.isEmpty());
    }
};

// Creates the application and runs every private slot; the moc include covers the Q_OBJECT class
// defined here.
QTEST_MAIN(TestControlService)
#include "tst_control_service.moc"
