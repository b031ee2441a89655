// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/interrupted_takes.h"
#include "support/take_rig.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QString screenID = QStringLiteral("screen:69733378");

// Lists the destination's subfolders without "." and "..". Each take that gets as far as starting
// adds one folder, so the count is the number of takes begun, and an empty list means nothing was
// created on disk.
QStringList takeFolders(const QString &destination)
{
    return QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Drives the Studio through Record, countdown, cancel and take start on the rig's scheduler, whose
// time moves only when a test calls advance. Preconditions the studio refuses are set directly
// through peer().
class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    // Every row is a case where Record must be refused: each phase other than preview with a
    // recorder present, and preview itself with no recorders.
    void recordOnlyFromPreviewWithRecorders_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("withRecorders");
        for (const char *phase :
             {"idle", "opening", "countdown", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase << true;
        QTest::newRow("preview without recorders") << "preview" << false;
    }

    // A refused Record must leave no trace. The phase and the "before" message stay, no countdown
    // number appears, and the scheduler holds no timer or delayed call (activeCount 0).
    void recordOnlyFromPreviewWithRecorders()
    {
        QFETCH(QString, phase);
        QFETCH(bool, withRecorders);
        TakeRig rig;
        if (withRecorders)
            rig.peer().setRecorders({{0, std::make_shared<FakeRecorder>(0)}});
        rig.peer().setPhase(phase);
        rig.peer().setMessage(QStringLiteral("before"));
        rig.studio->record();
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), QStringLiteral("before"));
        QVERIFY(!rig.studio->countdown());
        QCOMPARE(rig.scheduler.activeCount(), 0);
    }

    // Timeline checked by the rows: the number starts at 5 and drops by one at each full second.
    // At 5000 ms it clears, and the message switches while the phase is still countdown. The take
    // starts 150 ms later, at 5150 ms. For example, 3000 ms gives three ticks, so 5 becomes 2.
    void countdownRunsDown_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QVariant>("countdown");
        QTest::addColumn<QString>("message");

        QTest::newRow("at once") << 0 << "countdown" << QVariant(5) << "Recording starts in 5…";
        // One millisecond short of the first tick, so the number is still 5.
        QTest::newRow("just before the first tick")
            << 999 << "countdown" << QVariant(5) << "Recording starts in 5…";
        QTest::newRow("1 s") << 1000 << "countdown" << QVariant(4) << "Recording starts in 4…";
        QTest::newRow("2 s") << 2000 << "countdown" << QVariant(3) << "Recording starts in 3…";
        QTest::newRow("3 s") << 3000 << "countdown" << QVariant(2) << "Recording starts in 2…";
        QTest::newRow("4 s") << 4000 << "countdown" << QVariant(1) << "Recording starts in 1…";
        QTest::newRow("5 s: number gone")
            << 5000 << "countdown" << QVariant() << "Starting all sources…";
        // The last millisecond of the 150 ms gap: the number is gone, but record has not been
        // called yet.
        QTest::newRow("5.149 s: still waiting")
            << 5149 << "countdown" << QVariant() << "Starting all sources…";
        QTest::newRow("5.15 s: take started")
            << 5150 << "starting" << QVariant() << "Starting all sources…";
    }

    // The tick timer runs only below 5000 ms. The recorder's record is called exactly once, and
    // only from 5150 ms on.
    void countdownRunsDown()
    {
        QFETCH(int, elapsedMs);
        QFETCH(QString, phase);
        QFETCH(QVariant, countdown);
        QFETCH(QString, message);

        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        rig.studio->record();
        QVERIFY(rig.studio->countdownTimerRunning());
        rig.scheduler.advance(elapsedMs);
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->countdownVariant(), countdown);
        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.studio->countdownTimerRunning(), elapsedMs < 5000);
        QCOMPARE(rig.rec(0)->count("record"), elapsedMs >= 5150 ? 1 : 0);
    }

    // Covers cancel at the start, in the middle, after the last tick while only the delayed start
    // is pending, and at the last moment before the start.
    void cancelCountdown_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("at 3") << 2000;
        QTest::newRow("in the gap after the last tick") << 5000;
        QTest::newRow("just before the start") << 5149;
    }

    // After the cancel, 10 s more of scheduler time proves that both the stopped tick timer and
    // the pending start do nothing. There is no record call, no take folder and no lastTake.
    void cancelCountdown()
    {
        QFETCH(int, elapsedMs);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        rig.studio->record();
        rig.scheduler.advance(elapsedMs);
        rig.studio->cancelCountdown();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QVERIFY(!rig.studio->countdown());
        QCOMPARE(rig.studio->message(), QStringLiteral("Countdown canceled. Ready when you are."));
        QVERIFY(!rig.studio->countdownTimerRunning());

        // Neither the timer nor the delayed start does anything afterwards.
        rig.scheduler.advance(10000);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Countdown canceled. Ready when you are."));
        QCOMPARE(rig.rec(0)->count("record"), 0);
        QVERIFY(takeFolders(rig.dir.path()).isEmpty());
        QVERIFY(!rig.studio->lastTake());
    }

    // Preview is in this list because cancel must do nothing there too; only the countdown phase
    // reacts.
    void cancelOutsideCountdownDoesNothing_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char *phase :
             {"idle", "opening", "preview", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase;
    }

    // Beyond the unchanged phase and message, countdownChanged must not be emitted at all.
    void cancelOutsideCountdownDoesNothing()
    {
        QFETCH(QString, phase);
        TakeRig rig;
        rig.peer().setPhase(phase);
        rig.peer().setMessage(QStringLiteral("before"));
        QSignalSpy countdown(rig.studio, &Studio::countdownChanged);
        rig.studio->cancelCountdown();
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), QStringLiteral("before"));
        QCOMPARE(countdown.count(), 0);
    }

    // Cancel and Record again within the gap: the first countdown's delayed
    // start finds the number 5 and does nothing; the second runs normally.
    void newCountdownWinsOverOldDelayedStart()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.studio->record();
        rig.scheduler.advance(5000);
        rig.studio->cancelCountdown();
        rig.studio->record();
        // This is 5150 ms after the first Record, when its delayed start fires. The new countdown
        // still shows 5, so that start does nothing.
        rig.scheduler.advance(150);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("countdown"));
        QCOMPARE(rig.studio->countdown(), std::optional<int>(5));
        QCOMPARE(rig.rec(0)->count("record"), 0);
        // 850 ms more is 1000 ms since the second Record, which is its first tick: 5 becomes 4.
        rig.scheduler.advance(850);
        QCOMPARE(rig.studio->countdown(), std::optional<int>(4));
        // 4150 ms more is 5150 ms since the second Record, so its own delayed start begins the
        // take, with one record call and one folder.
        rig.scheduler.advance(4150);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
        QCOMPARE(rig.rec(0)->count("record"), 1);
        QCOMPARE(takeFolders(rig.dir.path()).size(), 1);
    }

    // The studio is destroyed either while ticks are still due or while only the delayed start is
    // pending.
    void timerAndDelayedStartHoldTheStudioWeakly_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::newRow("during the countdown") << 2000;
        QTest::newRow("in the gap") << 5000;
    }

    // After the studio is deleted, the pending timer and delayed start must neither keep it alive
    // nor act. Ten more seconds leave no active scheduler entries and no take folder. rig.studio
    // is nulled so the rig no longer points at the deleted object.
    void timerAndDelayedStartHoldTheStudioWeakly()
    {
        QFETCH(int, elapsedMs);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.studio->record();
        rig.scheduler.advance(elapsedMs);
        rig.owned.reset();
        rig.studio = nullptr;
        rig.scheduler.advance(10000);
        QCOMPARE(rig.scheduler.activeCount(), 0);
        QVERIFY(takeFolders(rig.dir.path()).isEmpty());
    }

    // The limit is 1,000,000,000 bytes, inclusive, so 999,999,999 fails. 2^30 (1,073,741,824)
    // passes, and so does a volume that reports no figure. When the query itself fails, its error
    // text becomes the message.
    void freeSpace_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("bytes");    // -1: the volume reports no value
        QTest::addColumn<QString>("failure"); // empty: the take starts

        const QString tooLittle =
            QStringLiteral("Less than 1 GB free. Choose another destination or free disk space.");
        QTest::newRow("no value reported") << true << "" << qint64(-1) << "";
        QTest::newRow("exactly 1,000,000,000 bytes") << true << "" << qint64(1'000'000'000) << "";
        QTest::newRow("999,999,999 bytes") << true << "" << qint64(999'999'999) << tooLittle;
        QTest::newRow("2^30 bytes is enough") << true << "" << qint64(1) * 1024 * 1024 * 1024 << "";
        QTest::newRow("empty volume") << true << "" << qint64(0) << tooLittle;
        QTest::newRow("query failed") << false << "The folder “Movies” doesn’t exist." << qint64(-1)
                                      << "The folder “Movies” doesn’t exist.";
    }

    void freeSpace()
    {
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(qint64, bytes);
        QFETCH(QString, failure);

        TakeRig rig;
        rig.listSources();
        rig.space.ok = ok;
        rig.space.error = error;
        // Rows with -1 leave bytes unset, which tests a volume that reports no value.
        if (bytes >= 0)
            rig.space.bytes = bytes;
        rig.openWith({"cam0"});
        rig.countdownToStart();

        // On failure the previews stay open. No folder, take or log URL appears, record is not
        // called, and view 0's state returns to "Ready · 720p".
        if (failure.isEmpty()) {
            QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
            QCOMPARE(takeFolders(rig.dir.path()).size(), 1);
            return;
        }
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->message(), failure);
        QVERIFY(takeFolders(rig.dir.path()).isEmpty());
        QVERIFY(!rig.studio->lastTake());
        QVERIFY(!rig.studio->recordingLogURL());
        QCOMPARE(rig.rec(0)->count("record"), 0);
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Ready · 720p"));
        // The previews stay open: Record works again.
        rig.space = FreeSpaceAnswer{};
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
    }

    // A failed start must not clear the previous take. After the first take, the phase is forced
    // back to preview, and 10 bytes of free space makes the second start fail. lastTake and the
    // log URL still name the first take.
    void failureKeepsPreviousTake()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        const auto firstTake = rig.studio->lastTake();
        const auto firstLog = rig.studio->recordingLogURL();
        QVERIFY(firstTake && firstLog);
        rig.peer().setPhase(QStringLiteral("preview"));
        rig.space.bytes = 10;
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->lastTake(), firstTake);
        QCOMPARE(rig.studio->recordingLogURL(), firstLog);
    }

    // The message names the take folder it tried to create and carries the system's own reason
    // text.
    void folderCannotBeCreated()
    {
        TakeRig rig;
        rig.listSources();
        // The destination is a file, so nothing can be created inside it.
        const QString file = rig.dir.filePath(QStringLiteral("not-a-folder"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        rig.studio->setDestination(file);
        rig.openWith({"cam0"});
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QVERIFY(rig.studio->message().startsWith(QStringLiteral("The folder “Orvendel_")));
        QVERIFY(rig.studio->message().contains(QStringLiteral("Not a directory")));
        QVERIFY(!rig.studio->lastTake());
    }

    // Checks the folder name pattern: Orvendel_, then the rig clock's local time, then six
    // uppercase hex digits. lastTake is that folder, the log is RecordingLog.txt inside it, and
    // Take.json is written there.
    void takeFolderName()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        const QStringList folders = takeFolders(rig.dir.path());
        QCOMPARE(folders.size(), 1);
        const QString date =
            rig.clock.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Orvendel_") + date +
                                    QStringLiteral("_[0-9A-F]{6}$"))
                     .match(folders.first())
                     .hasMatch(),
                 qPrintable(folders.first()));
        QCOMPARE(*rig.studio->lastTake(), rig.dir.filePath(folders.first()));
        QCOMPARE(*rig.studio->recordingLogURL(),
                 rig.dir.filePath(folders.first() + "/RecordingLog.txt"));
        QVERIFY(QFileInfo::exists(rig.takeFile(QStringLiteral("Take.json"))));
    }

    // Two takes started back to back from the same preview must not share a folder.
    void twoTakesInTheSameSecondGetTwoFolders()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        rig.peer().setPhase(QStringLiteral("preview"));
        rig.countdownToStart();
        QCOMPARE(takeFolders(rig.dir.path()).size(), 2);
    }

    // Neither a nor b exists beforehand, so starting the take has to create both levels.
    void missingParentFoldersAreCreated()
    {
        TakeRig rig;
        rig.listSources();
        rig.studio->setDestination(rig.dir.filePath(QStringLiteral("a/b")));
        rig.space = FreeSpaceAnswer{};
        rig.openWith({"cam0"});
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
        QCOMPARE(takeFolders(rig.dir.filePath(QStringLiteral("a/b"))).size(), 1);
    }

    // Stale values from an earlier take are set through peer() before Record. The signal spies are
    // connected only after 5000 ms, once the ticks are done, so only the start's own emissions are
    // recorded.
    void bookkeepingIsResetInOrder()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "", screenID});
        rig.peer().setFinished({0, 2});
        rig.peer().setFailed(true);
        rig.peer().setStopRequested(true);
        rig.peer().setActiveCaptures({4});
        rig.peer().setInterruptions({"x", "", "y", "", ""});
        rig.studio->record();
        rig.scheduler.advance(5000);

        QStringList order;
        for (auto [signal, name] :
             std::initializer_list<std::pair<void (Studio::*)(), const char *>>{
                 {&Studio::lastTakeChanged, "lastTake"},
                 {&Studio::interruptionsChanged, "interruptions"},
                 {&Studio::phaseChanged, "phase"},
                 {&Studio::startedChanged, "started"},
                 {&Studio::messageChanged, "message"},
                 {&Studio::statesChanged, "states"}}) {
            connect(rig.studio, signal, rig.studio,
                    [&order, name = QString::fromLatin1(name)] { order << name; });
        }
        rig.scheduler.advance(150);

        // States is emitted twice at the start.
        QCOMPARE(order, (QStringList{"lastTake", "interruptions", "phase", "started", "message",
                                     "states", "states"}));
        QVERIFY(rig.studio->finished().isEmpty());
        QVERIFY(!rig.studio->failed());
        QVERIFY(!rig.studio->stopRequested());
        // Only views 0 and 2 have a source, since view 1's ID is empty. The stale capture for view
        // 4 is replaced, not kept.
        QCOMPARE(rig.studio->activeCaptures(), (QSet<int>{0, 2}));
        // Each of the five views gets an empty interruption entry.
        QCOMPARE(rig.studio->interruptions(), QStringList(5, QString()));
        QCOMPARE(rig.studio->started(), std::optional<QDateTime>(rig.clock));
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Starting all sources…"));
    }

    // Four cameras and a screen: one "Starting…" per view, five log lines in
    // view order, five record calls with the view's file; the logo's picture
    // kept with the take.
    void everyViewIsStarted()
    {
        TakeRig rig;
        rig.listSources();
        LogoOverlay logo(QImage(8, 8, QImage::Format_ARGB32), QStringLiteral("brand.png"),
                         LogoPosition::center, 0.28, true);
        rig.studio->setLogo(3, logo);
        rig.studio->setViewName(1, QStringLiteral("Wide"));
        rig.studio->setResolution(4, QStringLiteral("1080p"));
        rig.openWith({"cam0", "cam1", "cam2", screenID, "cam3"});
        rig.countdownToStart();

        // Each of the five views shows "Starting…" and gets exactly one record call.
        for (int view = 0; view < 5; ++view) {
            QCOMPARE(rig.studio->states().at(view), QStringLiteral("Starting…"));
            QCOMPARE(rig.rec(view)->count("record"), 1);
        }
        // A file is named after its view: the default "Perspective N" with N one more than the
        // view index, or a name set on the view, such as "Wide".
        QCOMPARE(rig.rec(0)->recordPath, rig.takeFile(QStringLiteral("Perspective 1.mov")));
        QCOMPARE(rig.rec(1)->recordPath, rig.takeFile(QStringLiteral("Wide.mov")));
        QCOMPARE(rig.rec(3)->recordPath, rig.takeFile(QStringLiteral("Perspective 4.mov")));
        // The logo stays with the studio, which burns it in; its picture is
        // kept with the take for recovery.
        QVERIFY(QFileInfo::exists(
            takeLogoPath(*rig.studio->lastTake(), QStringLiteral("Perspective 4.mov"))));
        // Only view 3 has a logo, so only its picture is kept with the take.
        QVERIFY(!QFileInfo::exists(
            takeLogoPath(*rig.studio->lastTake(), QStringLiteral("Perspective 1.mov"))));

        // mid(2) skips the log's first two lines. Each remaining line gives the view name, the
        // source's display name, the resolution (view 4's 1080p shows here) and the file, in view
        // order.
        QCOMPARE(
            rig.logTexts().mid(2),
            (QStringList{
                "Perspective 1: Camera A; resolution 720p; file Perspective 1.mov",
                "Wide: Camera B; resolution 720p; file Wide.mov",
                "Perspective 3: Camera C; resolution 720p; file Perspective 3.mov",
                "Perspective 4: Screen 1: Built-in · Main; resolution 720p; file Perspective 4.mov",
                "Perspective 5: Camera D; resolution 1080p; file Perspective 5.mov",
            }));
    }
};

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestCountdown)
#include "tst_countdown.moc"
