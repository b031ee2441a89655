// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The running window driven from outside over a private session bus: whole
// takes by `orvendel control` alone, a command the window refuses, a take
// followed through the property changes, and commands racing the user's
// own shortcuts.
#include "app/control_names.h"
#include "app/properties_proxy.h"
#include "support/scene_fixture.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

// The window and the command-line client are the same built program; the client is started with a
// leading "control" argument.
const QString program = QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");

// code stays -1 when the process crashed or had to be killed, so no real exit status can match it
// by chance.
struct Outcome
{
    int code = -1;
    QString out;
    QString err;
};

// A file that cannot be opened reads as empty, so later endsWith checks on the log fail rather
// than crash.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns an empty string when xdotool hangs past timeoutMs; callers treat empty as "not found".
QString xdotool(const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestControlWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_destination;
    QString m_scene;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_window;
    // Set only in commandsRaceTheUsersOwnShortcuts and used there for focus.
    QString m_windowID; // the X window, for the user's own shortcuts

    // Every child gets the private bus address, so client and window meet there, and xcb so the
    // window is an X window that xdotool can search, focus and type into.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    void startControl(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.start(program, QStringList{QStringLiteral("control")} + arguments);
    }

    // A process still running after timeoutMs is killed and reaped, so a hung client gives code -1
    // and fails its comparison instead of stalling the suite.
    static Outcome finish(QProcess &process, int timeoutMs = 60000)
    {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        Outcome outcome;
        outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        outcome.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return outcome;
    }

    Outcome control(const QStringList &arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        startControl(process, arguments);
        return finish(process, timeoutMs);
    }

    // A reply that is not JSON gives an empty object, so every value read from it is empty and the
    // comparison fails.
    QJsonObject status() const
    {
        const Outcome outcome = control({QStringLiteral("status"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(outcome.out.toUtf8()).object();
    }

    // wait-saved printed the take's folder, and its exit status says how the
    // take ended: a loaded machine may make a view lose pictures, which the
    // window counts as a take with warnings.
    void verifyWaitSaved(const Outcome &saved, const QString &take) const
    {
        QCOMPARE(saved.out, take);
        const QJsonObject after = status();
        QCOMPARE(after.value("phase").toString(), QStringLiteral("preview"));
        const QString log = readAll(QDir(take).filePath("RecordingLog.txt")).trimmed();
        // Exit 0 must come with an empty stderr and a saved result; any other code must be exactly
        // 1 with the warnings text.
        if (saved.code == 0) {
            QVERIFY(saved.err.isEmpty());
            QCOMPARE(after.value("lastTakeResult").toString(), QStringLiteral("saved"));
            QCOMPARE(after.value("message").toString(),
                     QStringLiteral("All perspective files saved. You can record another take."));
            QVERIFY2(log.endsWith(QStringLiteral("All perspective files saved.")), qPrintable(log));
        } else {
            QCOMPARE(saved.code, 1);
            QCOMPARE(saved.err, QStringLiteral("Take ended with warnings. Check per-view messages "
                                               "and RecordingLog.txt in the take folder."));
            QCOMPARE(after.value("lastTakeResult").toString(), QStringLiteral("warnings"));
            QVERIFY2(log.endsWith(QStringLiteral("Take ended with warnings/errors.")),
                     qPrintable(log));
            // Lost pictures are tolerated on a loaded machine, but a camera error in the log is
            // not.
            QVERIFY2(!log.contains(QStringLiteral("Camera error")), qPrintable(log));
        }
    }

    // Counting Orvendel_* folders before and after a record shows how many takes it made.
    QStringList takeFolders() const
    {
        return QDir(m_destination)
            .entryList({QStringLiteral("Orvendel_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips every slot, since they all need the window on the X display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (scripts/test starts Xvfb)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/setup");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(),
                 "dbus-daemon is missing");
        m_destination = m_dir.filePath(QStringLiteral("takes"));
        QVERIFY(QDir().mkpath(m_destination));
        // Five perspectives with only the first two filled: Desk has a camera and a tone, Room a
        // camera and no sound, so a take gives exactly Desk.mov and Room.mov.
        const QJsonArray perspectives{scenePerspective("Desk", "test:camera-1", "test:tone"),
                                      scenePerspective("Room", "test:camera-3", ""),
                                      scenePerspective("", "", ""), scenePerspective("", "", ""),
                                      scenePerspective("", "", "")};
        m_scene = writeSceneFile(m_dir.filePath(QStringLiteral("Talk.json")), m_destination,
                                 perspectives);
        QVERIFY(!m_scene.isEmpty());

        // A bus of our own: nothing of the desktop's session sees the test.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        // --print-address=1 makes dbus-daemon write its address as a line on stdout; up to 10
        // seconds are given for that line before the empty check fails.
        QVERIFY(m_bus.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!m_bus.canReadLine() && waited.elapsed() < 10000)
            m_bus.waitForReadyRead(500);
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY2(!m_busAddress.isEmpty(), "the private bus did not start");
    }

    // The window is stopped before the bus it is registered on; terminate first gives it 30
    // seconds to finish its files before kill.
    void cleanupTestCase()
    {
        if (m_window.state() != QProcess::NotRunning) {
            m_window.terminate(); // quits once the files are safe
            if (!m_window.waitForFinished(30000)) {
                m_window.kill();
                m_window.waitForFinished();
            }
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished();
        }
    }

    // Qt Test runs slots in declaration order, so this runs before any window has been started and
    // every command must give exit code 3.
    void withoutAWindowNothingAnswers()
    {
        for (const QStringList &arguments :
             {QStringList{"status"}, QStringList{"record"}, QStringList{"wait-saved"}}) {
            const Outcome outcome = control(arguments);
            QCOMPARE(outcome.code, 3);
            QCOMPARE(outcome.err, QStringLiteral("No Orvendel window is running."));
            QVERIFY(outcome.out.isEmpty());
        }
    }

    // Starts the window that the later slots rely on, then polls status until it stops answering 3
    // or 30 seconds pass.
    void recordWhileIdleIsRefusedAndChangesNothing()
    {
        m_window.setProcessEnvironment(environment());
        m_window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_window.start(program, {QStringLiteral("--test-sources")});
        QVERIFY(m_window.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (control({QStringLiteral("status")}).code == 3 && waited.elapsed() < 30000)
            QTest::qWait(200);
        QVERIFY2(waited.elapsed() < 30000, "the window did not appear on the bus");

        const QJsonObject before = status();
        QCOMPARE(before.value("phase").toString(), QStringLiteral("idle"));
        const Outcome outcome = control({QStringLiteral("record")});
        QCOMPARE(outcome.code, 1);
        QCOMPARE(outcome.err, QStringLiteral("Open previews before recording."));
        QVERIFY(outcome.out.isEmpty());
        // The whole status object must be unchanged after the refused record, not just the phase.
        QCOMPARE(status(), before);
        const Outcome noTake = control({QStringLiteral("wait-saved")});
        QCOMPARE(noTake.code, 1);
        QCOMPARE(noTake.err, QStringLiteral("No take has been recorded in this window yet."));

        // A scene that is not one: the window's own words, the setup kept.
        const Outcome notAScene = control({QStringLiteral("load"), m_dir.path()});
        // A folder given to load is refused with the window's text, and the views read from status
        // stay as before.
        QCOMPARE(notAScene.code, 1);
        QCOMPARE(
            notAScene.err,
            QStringLiteral("Scene was not loaded: The chosen item is a folder, not a scene file."));
        QCOMPARE(status().value("views"), before.value("views"));
    }

    // Relies on the idle window left by the previous slot.
    void wholeTakeByControlAlone()
    {
        // A small client of our own follows the take through the signals.
        QDBusConnection bus =
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("follower"));
        // A named connection of its own, separate from the one the control clients use, to receive
        // the window's PropertiesChanged signals.
        QVERIFY(bus.isConnected());
        const ControlNames names = ControlNames::current();
        PropertiesProxy properties(names.service, names.path, bus);
        QStringList phases;
        QString folderSeen;
        connect(&properties, &PropertiesProxy::PropertiesChanged, this,
                [&](const QString &, const QVariantMap &changed, const QStringList &) {
                    if (changed.contains("Phase"))
                        phases.append(changed.value("Phase").toString());
                    if (changed.contains("LastTakeFolder"))
                        folderSeen = changed.value("LastTakeFolder").toString();
                });
        // Without this pause the first phase change could be sent before the subscription is in
        // place and "opening" would be missing.
        QTest::qWait(200); // the subscription reaches the bus

        const Outcome loaded = control({QStringLiteral("load"), m_scene});
        QCOMPARE(loaded.code, 0);
        QCOMPARE(loaded.out, QStringLiteral("Loaded scene: Talk. Open previews when ready."));
        const Outcome opened = control({QStringLiteral("open")});
        QCOMPARE(opened.code, 0);
        QCOMPARE(opened.out, QStringLiteral("Previews ready. Record starts all selected sources."));
        const Outcome recording = control({QStringLiteral("record")});
        QCOMPARE(recording.code, 0);
        const QStringList lines = recording.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Recording separate perspective files."));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Take folder: ") + m_destination),
                 qPrintable(recording.out));
        // 13 is the length of "Take folder: ", so take is the folder path alone.
        const QString take = lines.value(1).mid(13);
        QCOMPARE(status().value("phase").toString(), QStringLiteral("recording"));
        const Outcome tooSoon = control(
            {QStringLiteral("wait-saved"), QStringLiteral("--timeout"), QStringLiteral("0.5")});
        // Exit code 4 is the timeout: half a second is too short for a take that is still
        // recording.
        QCOMPARE(tooSoon.code, 4);
        QCOMPARE(tooSoon.err, QStringLiteral("The take was not saved within 0.5 seconds."));

        // Waiting already while the take records: it follows the take to
        // its end through the window's signals.
        QProcess waiter;
        startControl(waiter, {QStringLiteral("wait-saved"), QStringLiteral("--timeout"),
                              QStringLiteral("60")});
        QTest::qWait(2500);
        // Still running after 2.5 seconds shows wait-saved blocks while the take records rather
        // than answering at once.
        QCOMPARE(waiter.state(), QProcess::Running);
        const Outcome stopped = control({QStringLiteral("stop")});
        QCOMPARE(stopped.code, 0);
        QCOMPARE(stopped.out, QStringLiteral("Finishing files. Keep the app open…"));
        verifyWaitSaved(finish(waiter), take);
        // And once it is over, it answers at once.
        verifyWaitSaved(control({QStringLiteral("wait-saved")}), take);
        const QDir folder(take);
        QCOMPARE(folder.entryList({"*.mov"}, QDir::Files, QDir::Name),
                 (QStringList{"Desk.mov", "Room.mov"}));
        // Over 100,000 bytes each, so both files hold real pictures and not only a header.
        for (const QString &movie : {QStringLiteral("Desk.mov"), QStringLiteral("Room.mov")})
            QVERIFY(QFileInfo(folder.filePath(movie)).size() > 100'000);
        QVERIFY(QFileInfo(folder.filePath("Take.json")).isFile());

        // Every step of the take, in order, as the signals told it.
        QTRY_COMPARE(phases.value(phases.size() - 1), QStringLiteral("preview"));
        // The full sequence, so a skipped or repeated phase in the signals fails the test.
        QCOMPARE(phases, (QStringList{"opening", "preview", "countdown", "starting", "recording",
                                      "stopping", "preview"}));
        QCOMPARE(folderSeen, take);
    }

    // Relies on wholeTakeByControlAlone leaving previews open.
    void commandsRaceTheUsersOwnShortcuts()
    {
        QCOMPARE(status().value("phase").toString(), QStringLiteral("preview"));
        // --sync waits up to 30 seconds for a visible window of this process titled exactly
        // Orvendel; only the first match is kept.
        m_windowID = xdotool({"search", "--sync", "--onlyvisible", "--pid",
                              QString::number(m_window.processId()), "--name", "^Orvendel$"},
                             30000)
                         .section('\n', 0, 0);
        QVERIFY2(!m_windowID.isEmpty(), "the window did not appear");
        // Focus first so the key presses below reach the window and not whatever else holds focus.
        xdotool({"windowfocus", "--sync", m_windowID});
        QTest::qWait(300);
        const QStringList before = takeFolders();

        // Record All from the keyboard and from outside at the same moment:
        // one countdown, one take.
        QProcess record;
        // Key press and control command are sent back to back, so either may reach the window
        // first.
        xdotool({"key", "--clearmodifiers", "ctrl+shift+r"});
        startControl(record, {QStringLiteral("record")});
        const Outcome recorded = finish(record);
        qInfo() << "record from outside:" << recorded.code << recorded.out << recorded.err;
        // Either the command won and started the take, or the shortcut won and the command was
        // refused because the countdown was already running.
        QVERIFY2((recorded.code == 0 && recorded.out.startsWith(QStringLiteral(
                                            "Recording separate perspective files."))) ||
                     (recorded.code == 1 &&
                      recorded.err == QStringLiteral("The countdown is already running.")),
                 qPrintable(recorded.out + recorded.err));
        QTRY_COMPARE_WITH_TIMEOUT(status().value("phase").toString(), QStringLiteral("recording"),
                                  30000);
        // Exactly one new take folder, whichever of the two started it.
        QCOMPARE(takeFolders().size(), before.size() + 1);
        const QString take = status().value("lastTakeFolder").toString();
        QVERIFY(!before.contains(QFileInfo(take).fileName()));

        // Stop from outside and from the keyboard at the same moment: one
        // clean stop, every file saved. The later one is refused, whether the
        // files are still being finished or already are.
        QTest::qWait(2000);
        // Here the command goes first and the key follows, the reverse of the record race.
        QProcess stop;
        startControl(stop, {QStringLiteral("stop")});
        xdotool({"key", "--clearmodifiers", "ctrl+shift+s"});
        const Outcome stopped = finish(stop);
        qInfo() << "stop from outside:" << stopped.code << stopped.out << stopped.err;
        // The command either stopped the take, or the shortcut had stopped it first and the take
        // was still finishing or was back in preview.
        QVERIFY2(
            (stopped.code == 0 &&
             stopped.out == QStringLiteral("Finishing files. Keep the app open…")) ||
                (stopped.code == 1 &&
                 (stopped.err ==
                      QStringLiteral("Stop was already given. The take is finishing its files.") ||
                  stopped.err == QStringLiteral("No take is recording. Previews are open."))),
            qPrintable(stopped.out + stopped.err));
        const Outcome saved = control(
            {QStringLiteral("wait-saved"), QStringLiteral("--timeout"), QStringLiteral("60")});
        verifyWaitSaved(saved, take);
        const QString log = readAll(QDir(take).filePath("RecordingLog.txt"));
        // Only one stop is logged however the race went, so the second request changed nothing.
        QCOMPARE(log.count(QStringLiteral("User pressed Stop recording.")), 1);
        QCOMPARE(status().value("phase").toString(), QStringLiteral("preview"));
    }
};

// No GUI application is needed in the test process; the window runs in its own child process.
QTEST_GUILESS_MAIN(TestControlWindow)
#include "tst_control_window.moc"
