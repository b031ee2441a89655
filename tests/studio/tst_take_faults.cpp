// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Faults found by trying takes as a user would, on the fakes: a source error
// while a file is still being finished, opening previews twice or with a
// source lost, a fresh account without a videos folder, a disk that fills
// during a take, and what the command line prints at the end.
#include "app/command_line.h"
#include "app/headless_recording.h"
#include "support/take_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// The rig's studio, with slow work run in place.
Studio &makeStudio(TakeRig &rig)
{
    // Only this local copy gets the override: runInBackground calls the work at once on the
    // calling thread, so its result is already in place when the studio's call returns and the
    // test never has to wait for a worker.
    StudioServices services = rig.services();
    services.runInBackground = [](std::function<void()> work) {
        work();
    };
    // The studio lives in rig.owned for as long as the rig does; callers drive it through the
    // reference that adopt returns.
    rig.owned = std::make_unique<Studio>(services);
    return rig.adopt(rig.owned.get());
}

// Two views recording: phase Recording.
void recordTwo(TakeRig &rig)
{
    // The order matters: sources are listed, both views opened, the countdown run out, and then
    // each recorder reports recording. Views 0 and 1 answer through rec(0) and rec(1).
    rig.listSources();
    rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")});
    rig.countdownToStart();
    rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
    rig.rec(1)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
}

// Writes Scene.json into folder and returns its path, or an empty string when the file cannot be
// opened for writing.
QString writeScene(const QString &folder)
{
    QJsonArray perspectives;
    // Five perspectives: view 0 is "Host" on cam0 and view 1 is "Wide" on cam1. Views 2 to 4 have
    // an empty name and source, so their sourceName falls back to "Unknown source".
    for (int view = 0; view < 5; ++view) {
        const QString source = view < 2 ? QStringLiteral("cam%1").arg(view) : QString();
        perspectives.append(QJsonObject{
            {"name", view == 0   ? "Host"
                     : view == 1 ? "Wide"
                                 : ""},
            {"sourceID", source},
            {"sourceName", source.isEmpty() ? "Unknown source" : source},
            {"audioID", ""},
            {"audioName", "No audio"},
            {"resolution", "720p"},
            {"logo", QJsonObject{{"name", ""},
                                 {"position", "Top right"},
                                 {"widthFraction", 0.18},
                                 {"enabled", false}}},
        });
    }
    // destinationPath is the folder the scene itself is written to.
    const QJsonObject scene{{"format", "Tarnwick.Scene"},
                            {"version", 2},
                            {"quality", "720p"},
                            {"destinationPath", folder},
                            {"perspectives", perspectives}};
    const QString path = folder + "/Scene.json";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(scene).toJson());
    return path;
}

} // namespace

// Each slot builds its own TakeRig, so no state carries over between rows; time moves only through
// rig.scheduler.advance.
class TestTakeFaults : public QObject
{
    Q_OBJECT

private slots:
    // A view is in progress until its final report: a source error in
    // between is logged, not counted as the end of its file.
    void lateSourceErrorDoesNotEndTheView_data()
    {
        // The row decides whether view 0 carries an enabled logo, which adds a burn-in step after
        // its saved report.
        QTest::addColumn<bool>("duringLogo");
        QTest::newRow("after its capture ended") << false;
        QTest::newRow("while its logo is burned in") << true;
    }
    void lateSourceErrorDoesNotEndTheView()
    {
        QFETCH(bool, duringLogo);
        TakeRig rig;
        // With the logo, view 0 saves before the source error and finishes only when rig.logos
        // completes. Without it, view 0's saved report comes only after the error. In both rows
        // view 0 is still unfinished when the error arrives.
        if (duringLogo) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            rig.studio->setLogo(0, LogoOverlay(image, QStringLiteral("brand.png"),
                                               LogoPosition::topRight, 0.18, true));
        }
        recordTwo(rig);
        Studio &studio = *rig.studio;
        studio.stop();
        rig.rec(0)->fire(RecorderEvent::Kind::captureEnded,
                         QStringLiteral("Capture ended: No error reported by GStreamer."));
        rig.rec(1)->fire(RecorderEvent::Kind::captureEnded,
                         QStringLiteral("Capture ended: No error reported by GStreamer."));
        // Saved: the studio burns its logo in.
        if (duringLogo)
            rig.rec(0)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: Host.mov"), true);
        // View 1 finishes completely here, so view 0 is the only view still open when the error
        // comes.
        rig.rec(1)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: Wide.mov"), true);
        // The error lands between capture end and the final report. It must show as view 0's state
        // and be logged, while the phase stays Stopping and view 0 stays out of finished().
        rig.rec(0)->fire(RecorderEvent::Kind::sourceError,
                         QStringLiteral("Camera error: The camera was unplugged."), true);
        QCOMPARE(studio.phase(), Studio::Stopping);
        QVERIFY(!studio.finished().contains(0));
        QCOMPARE(studio.states().at(0), QStringLiteral("Camera error: The camera was unplugged."));

        // Only now does view 0 reach its final report. The take then returns to Preview, is marked
        // failed, and the error appears in the log.
        if (duringLogo)
            rig.logos->complete(QStringLiteral("Perspective 1.mov"));
        else
            rig.rec(0)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: Host.mov"), true);
        QCOMPARE(studio.phase(), Studio::Preview);
        QVERIFY(studio.failed());
        const QStringList log = rig.logTexts();
        // The log names view index 0 as "Perspective 1", so views are numbered from one there.
        QCOMPARE(log.constLast(), QStringLiteral("Take ended with warnings/errors."));
        QVERIFY(
            log.contains(QStringLiteral("Perspective 1: Camera error: The camera was unplugged.")));
    }

    // Rows list the three phases in which openPreviews must do nothing.
    void openPreviewsActsOnlyWhenIdle_data()
    {
        QTest::addColumn<Studio::Phase>("phase");
        QTest::newRow("preview") << Studio::Preview;
        QTest::newRow("countdown") << Studio::Countdown;
        QTest::newRow("recording") << Studio::Recording;
    }
    void openPreviewsActsOnlyWhenIdle()
    {
        QFETCH(Studio::Phase, phase);
        TakeRig rig;
        rig.listSources();
        rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")});
        Studio &studio = *rig.studio;
        // record() starts the countdown. 5150 ms is the 5000 ms countdown plus 150 ms, which
        // brings the studio to Starting; the two recording reports then move it to Recording.
        if (phase != Studio::Preview)
            studio.record();
        if (phase == Studio::Recording) {
            rig.scheduler.advance(5150);
            rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
            rig.rec(1)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        }
        QCOMPARE(studio.phase(), phase);
        // Snapshots the recorder list and how many recorders the factory has made. openPreviews
        // must not replace the list, build new recorders or close rec(0).
        const auto recorders = studio.recorders();
        const int made = int(rig.recorders.madeFor.size());

        studio.openPreviews();
        // Runs anything openPreviews queued, so a deferred action would also show up in the checks
        // below.
        TakeRig::drainMainQueue();
        QCOMPARE(studio.phase(), phase);
        QCOMPARE(studio.recorders(), recorders);
        QCOMPARE(int(rig.recorders.madeFor.size()), made);
        QCOMPARE(rig.rec(0)->count(QStringLiteral("close")), 0);
    }

    // A source that fails while the other views are still opening is not
    // forgotten when they answer.
    void sourceLostWhileOthersOpen_data()
    {
        // Chooses whether view 0's source error arrives before or after its own completePrepare.
        QTest::addColumn<bool>("beforeItsOwnAnswer");
        QTest::newRow("after its slot opened") << false;
        QTest::newRow("before its slot answered") << true;
    }
    void sourceLostWhileOthersOpen()
    {
        QFETCH(bool, beforeItsOwnAnswer);
        TakeRig rig;
        rig.listSources();
        Studio &studio = *rig.studio;
        studio.setCameraID(0, QStringLiteral("cam0"));
        studio.setCameraID(1, QStringLiteral("cam1"));
        // Opening is driven by hand instead of openWith, so each recorder's prepare stays pending
        // and the phase stays Opening.
        studio.openPreviews();
        TakeRig::drainMainQueue();
        QCOMPARE(studio.phase(), Studio::Opening);
        if (!beforeItsOwnAnswer)
            rig.rec(0)->completePrepare();
        rig.rec(0)->fire(RecorderEvent::Kind::sourceError,
                         QStringLiteral("Camera error: The camera was unplugged."), true);
        if (beforeItsOwnAnswer)
            rig.rec(0)->completePrepare();
        // View 1 answers last. The studio must still remember view 0's earlier error: it ends Idle
        // with the camera message, keeps the state text, and holds no preview recorders.
        rig.rec(1)->completePrepare();
        TakeRig::drainMainQueue();
        QCOMPARE(studio.phase(), Studio::Idle);
        QCOMPARE(studio.message(),
                 QStringLiteral("Could not open every camera. See slot errors, check USB "
                                "connections, and try 720p."));
        QCOMPARE(studio.states().at(0), QStringLiteral("Camera error: The camera was unplugged."));
        QVERIFY(studio.previewRecorders().isEmpty());
    }

    // The default videos folder is made on a fresh account; a folder the
    // user chose that has gone away is reported, not made again.
    void missingRecordingFolder_data()
    {
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("the default videos folder") << true;
        QTest::newRow("a folder the user chose") << false;
    }
    void missingRecordingFolder()
    {
        QFETCH(bool, isDefault);
        // HOME and XDG_CONFIG_HOME point into an empty temporary directory, so the default
        // destination resolves inside it and does not exist yet. The scope guard puts the old
        // values back when the slot returns, including an early return from a failed check.
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        QVERIFY(Studio::defaultDestination().startsWith(home.path()));

        TakeRig rig;
        StudioServices services = rig.services();
        services.freeSpace = queryFreeSpace; // the real query: a missing folder fails
        Studio studio(services);
        // The studio is a local declared after rig, so it is destroyed first. rig.studio points at
        // it so the rig's helpers drive this instance.
        rig.studio = &studio;
        const QString folder =
            isDefault ? Studio::defaultDestination() : home.filePath(QStringLiteral("Gone"));
        // Only the chosen-folder row calls setDestination. The default row keeps the destination
        // the studio picked itself.
        if (!isDefault)
            studio.setDestination(folder);
        QCOMPARE(studio.destination(), folder);
        QVERIFY(!QFileInfo::exists(folder));
        rig.listSources();
        rig.openWith({QStringLiteral("cam0")});
        rig.countdownToStart();
        // The default folder is created and the take is placed inside it, reaching Starting. A
        // chosen folder that is gone is not created; the studio stays in Preview with a message
        // other than the starting status.
        if (isDefault) {
            QCOMPARE(studio.phase(), Studio::Starting);
            QVERIFY(QFileInfo(folder).isDir());
            QVERIFY(studio.lastTake()->startsWith(folder + QLatin1Char('/')));
        } else {
            QCOMPARE(studio.phase(), Studio::Preview);
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(!studio.lastTake());
            QVERIFY(!studio.message().isEmpty());
            QVERIFY(studio.message() != QStringLiteral("Starting all sources…"));
        }
        // Cameras are released and the queue drained while the studio and the temporary home still
        // exist.
        studio.releaseCameras(QString(), false);
        TakeRig::drainMainQueue();
    }

    // Free space is checked every two seconds during a take; below 256 MB
    // the take is stopped as Stop would, with the reason in the log.
    void lowSpaceStopsTheTake_data()
    {
        // The threshold is 256,000,000 bytes. 255,999,999 stops the take and exactly 256,000,000
        // does not, so the check is a strict less-than. A missing value or a failed query never
        // stops the take.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::optional<qint64>>("bytes");
        QTest::addColumn<bool>("stops");
        QTest::newRow("one byte below") << true << std::optional<qint64>(255'999'999) << true;
        QTest::newRow("nearly empty") << true << std::optional<qint64>(0) << true;
        QTest::newRow("exactly 256 MB") << true << std::optional<qint64>(256'000'000) << false;
        QTest::newRow("plenty") << true << std::optional<qint64>(5'000'000'000) << false;
        QTest::newRow("no value reported") << true << std::optional<qint64>() << false;
        QTest::newRow("the query failed") << false << std::optional<qint64>(0) << false;
    }
    void lowSpaceStopsTheTake()
    {
        QFETCH(bool, ok);
        QFETCH(std::optional<qint64>, bytes);
        QFETCH(bool, stops);
        TakeRig rig;
        Studio &studio = makeStudio(rig);
        recordTwo(rig);
        QCOMPARE(studio.phase(), Studio::Recording);
        // Set before the first check. A failed answer carries an error text and a zero byte count,
        // which must not count as a full disk.
        rig.space = FreeSpaceAnswer{ok, ok ? QString() : QStringLiteral("No such volume"), bytes};
        // At 1999 ms no check has run yet. The next 1 ms reaches 2000 ms, the first two-second
        // check.
        rig.scheduler.advance(1999);
        TakeRig::drainMainQueue();
        QCOMPARE(studio.phase(), Studio::Recording);
        rig.scheduler.advance(1);
        TakeRig::drainMainQueue();
        const QString why =
            QStringLiteral("The disk is almost full. The take was stopped to keep its files.");
        if (!stops) {
            QCOMPARE(studio.phase(), Studio::Recording);
            QCOMPARE(rig.rec(0)->count(QStringLiteral("stop")), 0);
            return;
        }
        QCOMPARE(studio.phase(), Studio::Stopping);
        QCOMPARE(studio.message(), why);
        QVERIFY(studio.stopRequested());
        QCOMPARE(rig.rec(0)->count(QStringLiteral("stop")), 1);
        QCOMPARE(rig.rec(1)->count(QStringLiteral("stop")), 1);
        QCOMPARE(rig.logTexts().constLast(), why);
        // No second stop while the files are finished.
        rig.scheduler.advance(4000);
        TakeRig::drainMainQueue();
        QCOMPARE(rig.rec(0)->count(QStringLiteral("stop")), 1);
        // Both views finish cleanly, yet the take still counts as failed because it was cut short.
        for (int view : {0, 1}) {
            rig.rec(view)->fire(RecorderEvent::Kind::captureEnded,
                                QStringLiteral("Capture ended: No error reported by GStreamer."));
            rig.rec(view)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: x.mov"), true);
        }
        QCOMPARE(studio.phase(), Studio::Preview);
        QVERIFY(studio.failed()); // cut short: the take ended with warnings
        // One empty entry for each of five views: the low-space stop is not recorded as a per-view
        // interruption.
        QCOMPARE(studio.interruptions(), QStringList(5, QString()));
    }

    // The command line acts once a transition is complete, prints a status
    // line only when it changes, puts the studio's reason on stderr when the
    // take cannot start, and ends with the final message and the folder.
    void commandLineTellsTheTruth_data()
    {
        // script picks the scenario, and exitStatus is the code HeadlessRecording must report
        // through finished.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("clean take") << "record" << int(HeadlessRecording::allSaved);
        QTest::newRow("refused for free space") << "full" << int(HeadlessRecording::couldNotStart);
        QTest::newRow("a source that never delivers a picture")
            << "silent" << int(HeadlessRecording::endedWithWarnings);
    }
    void commandLineTellsTheTruth()
    {
        QFETCH(QString, script);
        QFETCH(int, exitStatus);
        TakeRig rig;
        Studio &studio = makeStudio(rig);
        // Loading the scene lists the sources again, from the platform.
        rig.platform.videoDevices = {
            fakeDevice(QStringLiteral("cam0"), QStringLiteral("Camera A")),
            fakeDevice(QStringLiteral("cam1"), QStringLiteral("Camera B"))};
        // Applied to every FakeRecorder the rig makes from here on: autoPrepare is set to an empty
        // optional and closes are queued, not done in place.
        rig.recorders.configure = [](FakeRecorder &recorder) {
            recorder.autoPrepare = std::optional<QString>();
            recorder.closeMode = FakeRecorder::CloseMode::queued;
        };
        // 999,999,999 bytes is one byte short of 1,000,000,000, under the 1 GB the start-up check
        // asks for. The take is refused before any source starts.
        if (script == QLatin1String("full"))
            rig.space.bytes = 999'999'999;

        CommandLine line;
        line.mode = CommandLine::Mode::record;
        line.scenePath = writeScene(rig.dir.path());
        // A two-second take: the stop comes 2000 ms of scheduler time after the take starts.
        line.seconds = 2;
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        HeadlessRecording run(&studio, line, out, err);
        std::optional<int> status;
        // status stays empty until finished is emitted, so comparing optionals also catches a run
        // that never ended.
        connect(&run, &HeadlessRecording::finished, this, [&status](int s) { status = s; });
        run.start();
        TakeRig::drainMainQueue();
        QVERIFY2(studio.phase() == Studio::Countdown, qPrintable(outText + errText));
        // The 5000 ms countdown, then 150 ms more, the same 5150 ms that reaches Starting
        // elsewhere. In the "full" row the refusal happens within these steps.
        rig.scheduler.advance(5000);
        TakeRig::drainMainQueue();
        rig.scheduler.advance(150);
        TakeRig::drainMainQueue();

        if (script == QLatin1String("full")) {
            QCOMPARE(status, std::optional<int>(exitStatus));
            QCOMPARE(errText,
                     QStringLiteral("Less than 1 GB free. Choose another destination or free "
                                    "disk space.\n"));
            return;
        }
        QCOMPARE(studio.phase(), Studio::Starting);
        // In the "silent" row view 1 never reports recording, yet the two-second timer still runs
        // out and stops it.
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        if (script == QLatin1String("record"))
            rig.rec(1)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        TakeRig::drainMainQueue();
        // The timer runs from the start of the take, even while a source
        // still has not delivered its first picture.
        rig.scheduler.advance(2000);
        TakeRig::drainMainQueue();
        QCOMPARE(studio.phase(), Studio::Stopping);
        QCOMPARE(rig.rec(1)->count(QStringLiteral("stop")), 1);
        rig.rec(0)->fire(RecorderEvent::Kind::captureEnded,
                         QStringLiteral("Capture ended: No error reported by GStreamer."));
        rig.rec(0)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: Host.mov"), true);
        if (script == QLatin1String("record")) {
            rig.rec(1)->fire(RecorderEvent::Kind::captureEnded,
                             QStringLiteral("Capture ended: No error reported by GStreamer."));
            rig.rec(1)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: Wide.mov"), true);
        } else {
            rig.rec(1)->fire(RecorderEvent::Kind::captureEnded,
                             QStringLiteral("Capture ended: No error reported by GStreamer."));
            rig.rec(1)->fire(RecorderEvent::Kind::failed,
                             QStringLiteral("Failed: Nothing was recorded."), true);
        }
        TakeRig::drainMainQueue();
        // The second drain runs work queued by the first, such as the queued closes, before the
        // exit status is read.
        TakeRig::drainMainQueue();
        QCOMPARE(status, std::optional<int>(exitStatus));
        QVERIFY2(errText.isEmpty(), qPrintable(errText));

        // Blank lines are dropped. The last line must be the take folder and the one before it the
        // final message. The starting status appears exactly once, and "Releasing cameras…" never
        // does.
        const QStringList said = outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(said.constLast(), QStringLiteral("Take folder: ") + *studio.lastTake());
        QCOMPARE(said.at(said.size() - 2),
                 script == QLatin1String("record")
                     ? QStringLiteral("All perspective files saved. You can record another take.")
                     : QStringLiteral("Take ended with warnings. Check per-view messages and "
                                      "RecordingLog.txt in the take folder."));
        QCOMPARE(said.count(QStringLiteral("Starting all sources…")), 1);
        QVERIFY2(!said.contains(QStringLiteral("Releasing cameras…")), qPrintable(outText));
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTakeFaults)
#include "tst_take_faults.moc"
