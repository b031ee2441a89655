// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"
#include "support/take_rig.h"

#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace orvendel;
using namespace orvendel::test;

Q_DECLARE_METATYPE(AppDelegate::TerminateReply)

namespace {

const QString quitTitle = QStringLiteral("Finish recording before quitting");
const QString quitText =
    QStringLiteral("Stop recording and wait until all files finish saving. If sources are "
                   "opening or releasing, wait for setup to finish.");
const QString closeTitle = QStringLiteral("Keep this window open");
const QString closeText =
    QStringLiteral("Wait for source setup or release to finish, or stop recording and let all "
                   "files finish saving.");

// A launched delegate on the rig's fakes, its studio adopted by the rig.
struct Gate
{
    TakeRig rig;
    std::unique_ptr<AppDelegate> delegate;

    Gate()
    {
        delegate = std::make_unique<AppDelegate>(rig.services());
        delegate->applicationDidFinishLaunching();
        rig.adopt(delegate->studio());
        rig.listSources();
    }

    // Brings the studio to phase; from "preview" on with two open recorders.
    void reach(const QString &phase)
    {
        if (phase == QLatin1String("idle"))
            return;
        if (phase == QLatin1String("opening")) {
            rig.studio->setCameraID(0, QStringLiteral("cam0"));
            rig.studio->openPreviews();
            rig.drainMainQueue();
            return;
        }
        rig.openWith({"cam0", "cam1"});
        if (phase == QLatin1String("countdown")) {
            rig.studio->record();
            rig.scheduler.advance(2000);
        } else if (phase != QLatin1String("preview")) {
            rig.peer().setPhase(phase);
        }
    }
};

} // namespace

class TestQuitGating : public QObject
{
    Q_OBJECT

private slots:
    void quit_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<AppDelegate::TerminateReply>("reply");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QString>("phaseAfter"); // right after the answer

        using R = AppDelegate::TerminateReply;
        QTest::newRow("idle") << "idle" << R::now << false << "idle";
        QTest::newRow("opening") << "opening" << R::cancel << true << "opening";
        QTest::newRow("preview") << "preview" << R::later << false << "closing";
        QTest::newRow("countdown") << "countdown" << R::later << false << "closing";
        QTest::newRow("starting") << "starting" << R::cancel << true << "starting";
        QTest::newRow("recording") << "recording" << R::cancel << true << "recording";
        QTest::newRow("stopping") << "stopping" << R::cancel << true << "stopping";
        QTest::newRow("closing") << "closing" << R::cancel << true << "closing";
    }

    void quit()
    {
        QFETCH(QString, phase);
        QFETCH(AppDelegate::TerminateReply, reply);
        QFETCH(bool, alert);
        QFETCH(QString, phaseAfter);

        Gate gate;
        gate.reach(phase);
        QVERIFY(gate.delegate->activityHeld());
        const QString messageBefore = gate.rig.studio->message();
        QSignalSpy ready(gate.delegate.get(), &AppDelegate::readyToQuit);

        QCOMPARE(gate.delegate->applicationShouldTerminate(), reply);
        QCOMPARE(gate.rig.studio->phaseName(), phaseAfter);
        QCOMPARE(gate.rig.dialogs.alerts.size(), alert ? 1 : 0);
        if (alert) {
            QCOMPARE(gate.rig.dialogs.alerts.first().messageText, quitTitle);
            QCOMPARE(gate.rig.dialogs.alerts.first().informativeText, quitText);
            QVERIFY(gate.rig.dialogs.alerts.first().buttons.isEmpty());
            QCOMPARE(gate.rig.studio->message(), messageBefore);
        }
        QCOMPARE(gate.delegate->terminationPending(), reply == AppDelegate::TerminateReply::later);
        QCOMPARE(gate.delegate->terminationReady(), reply == AppDelegate::TerminateReply::now);
        QCOMPARE(gate.delegate->activityHeld(), reply != AppDelegate::TerminateReply::now);
        QCOMPARE(ready.count(), 0); // applicationShouldTerminate only answers

        if (reply != AppDelegate::TerminateReply::later)
            return;
        // The release completes; the delegate replies yes on its own.
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(gate.rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(gate.rig.studio->message(), QStringLiteral("Cameras released. Closing Orvendel…"));
        QVERIFY(!gate.delegate->terminationPending());
        QVERIFY(gate.delegate->terminationReady());
        QVERIFY(!gate.delegate->activityHeld());
        QCOMPARE(gate.rig.studio->states().at(0), QStringLiteral("Ready · 720p"));
        // After the release, quitting goes ahead without asking again.
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);
        QVERIFY(gate.delegate->windowShouldClose());
        QVERIFY(gate.rig.dialogs.alerts.isEmpty());
    }

    void recordingGoesOnAfterARefusedQuit()
    {
        Gate gate;
        gate.rig.openWith({"cam0"});
        gate.rig.countdownToStart();
        gate.rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        QCOMPARE(gate.rig.studio->phaseName(), QStringLiteral("recording"));
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
        QCOMPARE(gate.rig.rec(0)->calls, (QStringList{"prepare", "record"}));
        QCOMPARE(gate.rig.studio->message(),
                 QStringLiteral("Recording separate perspective files."));
        QVERIFY(!gate.delegate->terminationPending());
    }

    void countdownIsCanceledBeforeTheRelease()
    {
        Gate gate;
        gate.reach(QStringLiteral("countdown"));
        QStringList messages;
        connect(gate.rig.studio, &Studio::messageChanged, gate.rig.studio,
                [&] { messages << gate.rig.studio->message(); });
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
        QTRY_VERIFY(gate.delegate->terminationReady());
        QCOMPARE(messages,
                 (QStringList{"Countdown canceled. Ready when you are.", "Releasing cameras…",
                              "Cameras released. Closing Orvendel…"}));
        gate.rig.scheduler.advance(10000);
        QCOMPARE(gate.rig.studio->phaseName(), QStringLiteral("idle"));
    }

    void secondQuitWhileReleasingStartsNothing()
    {
        Gate gate;
        gate.rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        gate.reach(QStringLiteral("preview"));
        QSignalSpy ready(gate.delegate.get(), &AppDelegate::readyToQuit);
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
        gate.delegate->terminate();
        QVERIFY(!gate.delegate->windowShouldClose());
        QVERIFY(gate.rig.dialogs.alerts.isEmpty());
        QCOMPARE(gate.rig.rec(0)->count("close"), 1);
        QCOMPARE(gate.rig.rec(1)->count("close"), 1);
        QCOMPARE(ready.count(), 0);

        gate.rig.rec(0)->completeClose();
        gate.rig.rec(1)->completeClose();
        QTRY_COMPARE(ready.count(), 1);
        gate.rig.drainMainQueue();
        QCOMPARE(ready.count(), 1);
    }

    void close_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<int>("readyToQuit"); // after the main queue ran

        QTest::newRow("idle: quits at once") << "idle" << false << 1;
        QTest::newRow("preview: quits after the release") << "preview" << false << 1;
        QTest::newRow("countdown: canceled, then as from preview") << "countdown" << false << 1;
        QTest::newRow("opening") << "opening" << true << 0;
        QTest::newRow("starting") << "starting" << true << 0;
        QTest::newRow("recording") << "recording" << true << 0;
        QTest::newRow("stopping") << "stopping" << true << 0;
        QTest::newRow("closing") << "closing" << true << 0;
    }

    void close()
    {
        QFETCH(QString, phase);
        QFETCH(bool, alert);
        QFETCH(int, readyToQuit);

        Gate gate;
        gate.reach(phase);
        QSignalSpy ready(gate.delegate.get(), &AppDelegate::readyToQuit);
        // Never closes on its own: either refused or part of quitting.
        QVERIFY(!gate.delegate->windowShouldClose());
        QCOMPARE(gate.rig.dialogs.alerts.size(), alert ? 1 : 0);
        if (alert) {
            QCOMPARE(gate.rig.dialogs.alerts.first().messageText, closeTitle);
            QCOMPARE(gate.rig.dialogs.alerts.first().informativeText, closeText);
            QCOMPARE(gate.rig.studio->phaseName(), phase);
            QVERIFY(!gate.delegate->terminationPending());
        }
        gate.rig.drainMainQueue();
        QTRY_COMPARE(ready.count(), readyToQuit);
        QCOMPARE(gate.delegate->terminationReady(), readyToQuit == 1);
        if (readyToQuit) {
            QVERIFY(!gate.delegate->activityHeld());
            QCOMPARE(gate.rig.studio->phaseName(), QStringLiteral("idle"));
            QVERIFY(gate.delegate->windowShouldClose());
        }
    }

    void windowCloseEventGoesThroughTheGate()
    {
        Gate gate;
        gate.reach(QStringLiteral("recording"));
        gate.delegate->window()->close();
        QCOMPARE(gate.rig.dialogs.alerts.size(), 1);
        QCOMPARE(gate.rig.dialogs.alerts.first().messageText, closeTitle);
    }

    // Closing the window in a running application ends its event loop, at
    // once in "idle" and after the release in "preview".
    void closingTheWindowQuitsTheRunningApplication_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("idle") << "idle";
        QTest::newRow("preview") << "preview";
    }

    void closingTheWindowQuitsTheRunningApplication()
    {
        QFETCH(QString, phase);
        Gate gate;
        gate.reach(phase);
        QSignalSpy ready(gate.delegate.get(), &AppDelegate::readyToQuit);
        bool fallback = false;
        QTimer::singleShot(0, gate.delegate->window(), [&] { gate.delegate->window()->close(); });
        QTimer::singleShot(10000, qApp, [&] {
            fallback = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(!fallback);
        QCOMPARE(ready.count(), 1);
        QVERIFY(gate.delegate->terminationReady());
        QCOMPARE(gate.rig.studio->phaseName(), QStringLiteral("idle"));
    }

    void delegateGoneBeforeTheReleaseCompletes()
    {
        Gate gate;
        gate.rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        gate.reach(QStringLiteral("preview"));
        QCOMPARE(gate.delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
        std::shared_ptr<FakeRecorder> a = gate.rig.rec(0);
        std::shared_ptr<FakeRecorder> b = gate.rig.rec(1);
        gate.delegate.reset();
        gate.rig.studio = nullptr;
        a->completeClose();
        b->completeClose();
        gate.rig.drainMainQueue();
    }
};

QTEST_MAIN(TestQuitGating)
#include "tst_quit_gating.moc"
