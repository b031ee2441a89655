// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// `orvendel record` names a view on stderr when it begins to lose frames,
// lists at the end each view that lost pictures with its counts, and exits
// 1; a take that kept up prints what it always printed and exits 0.
#include "app/command_line.h"
#include "app/headless_recording.h"
#include "support/scene_fixture.h"
#include "support/take_rig.h"

#include <QTest>
#include <QTextStream>

using namespace orvendel;
using namespace orvendel::test;

// FileSummary is registered as a metatype so the data table can use it as a column type in
// QTest::addColumn and fetch it with QFETCH.
Q_DECLARE_METATYPE(orvendel::FileSummary)

namespace {

using Kind = RecorderEvent::Kind;

// Summary for a file that lost nothing. Going by the expected messages below, the first five
// numbers are pictures expected, pictures written, repeated, dropped and the longest gap in ms.
// Host gets this summary in every row, so Host gets a lost-pictures line only when its recorder
// warned.
const FileSummary keptUp{450, 450, 0, 0, 33, QStringLiteral("14:03:27:11")};

// Captured stdout, captured stderr and the exit status; status stays empty unless
// HeadlessRecording emits finished.
struct Run
{
    QString out;
    QString err;
    std::optional<int> status;
};

// Records Host (view 0) and Wide (view 1) from a scene file for two
// seconds; while both record, losing lists the views whose recorder warns
// (each keeps up again before Stop, except Wide when stillLosing); the files
// end with these summaries.
Run record(const QList<int> &losing, bool stillLosing, const std::optional<FileSummary> &host,
           const std::optional<FileSummary> &wide)
{
    Run run;
    TakeRig rig;
    rig.platform.videoDevices = {fakeDevice(QStringLiteral("cam0"), QStringLiteral("Camera A")),
                                 fakeDevice(QStringLiteral("cam1"), QStringLiteral("Camera B"))};
    // Every fake recorder the rig creates is set up this way, with autoPrepare emptied and
    // closeMode queued, before the test drives it.
    rig.recorders.configure = [](FakeRecorder &recorder) {
        recorder.autoPrepare = std::optional<QString>();
        recorder.closeMode = FakeRecorder::CloseMode::queued;
    };
    CommandLine line;
    line.mode = CommandLine::Mode::record;
    // Five perspective slots, of which only the first two have a camera; their slot order makes
    // Host "View 1" and Wide "View 2" in stdout.
    line.scenePath = writeSceneFile(
        rig.dir.filePath(QStringLiteral("Scene.json")), rig.dir.path(),
        {scenePerspective("Host", "cam0", ""), scenePerspective("Wide", "cam1", ""),
         scenePerspective("", "", ""), scenePerspective("", "", ""), scenePerspective("", "", "")});
    line.seconds = 2;
    QTextStream out(&run.out), err(&run.err);
    HeadlessRecording headless(rig.studio, line, out, err);
    // This lambda is the only place that sets run.status.
    QObject::connect(&headless, &HeadlessRecording::finished,
                     [&run](int status) { run.status = status; });
    headless.start();
    TakeRig::drainMainQueue();
    // The fake clock is moved on in steps, with queued main-thread work drained after each step.
    // If the studio has not reached Starting by then, the run comes back with no status and the
    // first QCOMPARE in each test fails.
    rig.scheduler.advance(5000);
    TakeRig::drainMainQueue();
    rig.scheduler.advance(150);
    TakeRig::drainMainQueue();
    if (rig.studio->phase() != Studio::Starting)
        return run;
    for (int view : {0, 1})
        rig.rec(view)->fire(Kind::recording, QStringLiteral("Recording"));
    for (int view : losing)
        rig.rec(view)->fire(Kind::losingFrames, QStringLiteral("Losing frames: 40%"));
    // With stillLosing, Wide gets no keepingUp event, so it is still marked as losing when the two
    // seconds end.
    for (int view : losing) {
        if (!(stillLosing && view == 1))
            rig.rec(view)->fire(Kind::keepingUp, QStringLiteral("Keeping up again"));
    }
    TakeRig::drainMainQueue();
    // These 2000 ms match line.seconds = 2, so the recording's own stop falls inside this step.
    rig.scheduler.advance(2000);
    TakeRig::drainMainQueue();
    for (int view : {0, 1})
        rig.rec(view)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
    // The last argument is the file's summary; std::nullopt stands for a recorder that reports no
    // counts.
    rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Host.mov"), host);
    rig.rec(1)->fireFinal(Kind::saved, QStringLiteral("Saved: Wide.mov"), wide);
    // The second drain runs work that was queued during the first one, such as the queued closes,
    // before the run is returned.
    TakeRig::drainMainQueue();
    TakeRig::drainMainQueue();
    return run;
}

} // namespace

class TestHeadlessLosingFrames : public QObject
{
    Q_OBJECT

private slots:
    // Only Wide's summary changes from row to row; Host always gets keptUp.
    void stderrAndExitStatus_data()
    {
        QTest::addColumn<QList<int>>("losing");
        QTest::addColumn<bool>("stillLosing");
        QTest::addColumn<FileSummary>("wide");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("status");

        const QString wideLosing =
            QStringLiteral("Wide is losing frames: this computer is not keeping up.\n");
        QTest::newRow("kept up") << QList<int>{} << false << keptUp << QString()
                                 << int(HeadlessRecording::allSaved);
        // 3 repeated pictures and a 66 ms gap with no warning still give an empty stderr and
        // allSaved, so small counts alone are not reported.
        QTest::newRow("a few repeats, no warning")
            << QList<int>{} << false << FileSummary{450, 450, 3, 0, 66, {}} << QString()
            << int(HeadlessRecording::allSaved);
        // The full format: 36 repeated and 2 dropped give "36 of 450 pictures repeated, 2 dropped;
        // longest gap 400 ms."
        QTest::newRow("one view warned")
            << QList<int>{1} << false << FileSummary{450, 450, 36, 2, 400, {}}
            << wideLosing +
                   "Wide lost pictures: 36 of 450 pictures repeated, 2 dropped; longest gap 400 "
                   "ms.\n"
            << int(HeadlessRecording::endedWithWarnings);
        // Dropped is 0 here, so the ", N dropped" clause is left out.
        QTest::newRow("losing until Stop")
            << QList<int>{1} << true << FileSummary{450, 450, 90, 0, 700, {}}
            << wideLosing + "Wide lost pictures: 90 of 450 pictures repeated; longest gap 700 ms.\n"
            << int(HeadlessRecording::endedWithWarnings);
        // Wide warns first, so its warning line comes first, but the closing lines follow slot
        // order, Host before Wide. Host's counts show nothing lost, so its line says it fell
        // behind and gives keptUp's 33 ms gap.
        QTest::newRow("both views warned, in slot order")
            << QList<int>{1, 0} << false << FileSummary{450, 450, 36, 0, 400, {}}
            << wideLosing + "Host is losing frames: this computer is not keeping up.\n" +
                   "Host lost pictures: it fell behind while recording; longest gap 33 ms.\n" +
                   "Wide lost pictures: 36 of 450 pictures repeated; longest gap 400 ms.\n"
            << int(HeadlessRecording::endedWithWarnings);
        // 450 expected minus 216 written gives 234 missing. No warning was fired, yet the exit
        // status is still endedWithWarnings.
        QTest::newRow("pictures missing, never warned")
            << QList<int>{} << false << FileSummary{450, 216, 0, 0, 33, {}}
            << "Wide lost pictures: 234 of 450 pictures missing; longest gap 33 ms.\n"
            << int(HeadlessRecording::endedWithWarnings);
    }
    void stderrAndExitStatus()
    {
        QFETCH(QList<int>, losing);
        QFETCH(bool, stillLosing);
        QFETCH(FileSummary, wide);
        QFETCH(QString, err);
        QFETCH(int, status);
        const Run run = record(losing, stillLosing, keptUp, wide);
        QCOMPARE(run.status, std::optional<int>(status));
        QCOMPARE(run.err, err);
        // The last stdout line is the take folder and the line before it is the closing message,
        // which depends on the status.
        const QStringList said = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(said.constLast().startsWith(QLatin1String("Take folder: ")), qPrintable(run.out));
        QCOMPARE(said.at(said.size() - 2),
                 status == HeadlessRecording::allSaved
                     ? QStringLiteral("All perspective files saved. You can record another take.")
                     : QStringLiteral("Take ended with warnings. Check per-view messages and "
                                      "RecordingLog.txt in the take folder."));
    }

    // Counts that show a take kept up change nothing: it prints, line for
    // line, what a take whose recorders give no counts prints.
    void aTakeThatKeptUpPrintsWhatItAlwaysDid()
    {
        const Run counted = record({}, false, keptUp, keptUp);
        // std::nullopt summaries stand for recorders that give no counts, which is the baseline
        // output.
        const Run uncounted = record({}, false, std::nullopt, std::nullopt);
        QCOMPARE(counted.status, std::optional<int>(HeadlessRecording::allSaved));
        QVERIFY(counted.err.isEmpty());
        QVERIFY(uncounted.err.isEmpty());
        QStringList said = counted.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList saidBefore = uncounted.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each run has its own take folder.
        QVERIFY(said.takeLast().startsWith(QLatin1String("Take folder: ")));
        QVERIFY(saidBefore.takeLast().startsWith(QLatin1String("Take folder: ")));
        // Apart from the folder line, the two outputs must match line for line.
        QCOMPARE(said, saidBefore);
        QVERIFY(said.contains(QStringLiteral("View 2: Saved: Wide.mov")));
    }

    // While a view loses frames, stdout gets the status line naming it, and
    // the recording message again once it keeps up; the saved file's state
    // line carries its counts.
    void stdoutFollowsTheStatusLine()
    {
        // The stdout warning carries extra advice that the stderr warning does not.
        const Run run = record({1}, false, keptUp, FileSummary{450, 450, 36, 0, 400, {}});
        const QStringList said = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype warned = said.indexOf(
            "Wide is losing frames: this computer is not keeping up. Close other programs, or "
            "record fewer views or a smaller size.");
        QVERIFY2(warned > 0, qPrintable(run.out));
        // Wide keeps up again, so the line right after the warning is the recording message once
        // more.
        QCOMPARE(said.value(warned + 1), QStringLiteral("Recording separate perspective files."));
        QVERIFY(said.contains("View 2: Saved: Wide.mov · 36 of 450 pictures repeated"));
        QVERIFY(said.contains("View 1: Saved: Host.mov"));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessLosingFrames)
#include "tst_headless_losing_frames.moc"
