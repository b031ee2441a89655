// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A view that cannot keep up: its card and the status line say so while it
// happens, the log records when it started and ended, the take ends with
// warnings, and the saved file's state says how many pictures it lost. A
// take that kept up ends exactly as before.
#include "studio/picture_loss.h"
#include "support/take_rig.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

// Both registrations let theTakesVerdict use summaries as data columns; the optional form lets a
// row save a file with no counts at all.
Q_DECLARE_METATYPE(orvendel::FileSummary)
Q_DECLARE_METATYPE(std::optional<orvendel::FileSummary>)

namespace {

using Kind = RecorderEvent::Kind;

const QString recordingMessage = QStringLiteral("Recording separate perspective files.");
const QString allSaved =
    QStringLiteral("All perspective files saved. You can record another take.");
const QString withWarnings = QStringLiteral(
    "Take ended with warnings. Check per-view messages and RecordingLog.txt in the take folder.");
// The text begins with a space because it is appended after the joined view names and " is" or "
// are".
const QString advice =
    QStringLiteral(" losing frames: this computer is not keeping up. Close other programs, or "
                   "record fewer views or a smaller size.");
// The card's interruption text while a view is still losing frames.
const QString losing = QStringLiteral("Losing frames: this computer is not keeping up.");
// The card's text once the view has kept up again, or its file has ended, after losing frames.
const QString lostEarlier =
    QStringLiteral("Lost frames earlier in this take. See RecordingLog.txt.");
// The recorder's own texts; the log records them as given, with a time stamp.
const QString losingText =
    QStringLiteral("Losing frames: 14% of pictures repeated or dropped in the last 3 seconds");
const QString keepingUpText = QStringLiteral("Keeping up again: 42 pictures lost in 6 seconds");

// One step: "stop", "{slot} {what}" with what one of recording, losing,
// keepingUp, ended (capture ended), sourceError.
void play(TakeRig &rig, const QString &step)
{
    // "stop" has no view number, so it is handled before the step is split into its parts.
    if (step == QLatin1String("stop")) {
        rig.studio->stop();
        return;
    }
    // For "1 losing", field 0 gives view 1 and section(…, 1) gives the rest of the step, "losing".
    const int view = step.section(QLatin1Char(' '), 0, 0).toInt();
    const QString what = step.section(QLatin1Char(' '), 1);
    FakeRecorder &recorder = *rig.rec(view);
    // Each word maps to one report kind fired on that view's recorder; an unknown word fails the
    // test with the step as its text.
    if (what == QLatin1String("recording"))
        recorder.fire(Kind::recording, QStringLiteral("Recording"));
    else if (what == QLatin1String("losing"))
        recorder.fire(Kind::losingFrames, losingText);
    else if (what == QLatin1String("keepingUp"))
        recorder.fire(Kind::keepingUp, keepingUpText);
    else if (what == QLatin1String("ended"))
        recorder.fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
    else if (what == QLatin1String("sourceError"))
        recorder.fire(Kind::sourceError, QStringLiteral("Camera error: unplugged"));
    else
        QFAIL(qPrintable(step));
}

// Two cameras in a take that has started: phase "starting".
void startTwo(TakeRig &rig)
{
    // The take ends up started but with no view recording yet, so every script fires "recording"
    // for each view itself.
    rig.listSources();
    rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")});
    rig.countdownToStart();
}

// A file that kept up: 450 of 450 pictures written, no repeats or drops, with a timecode.
FileSummary cleanFile()
{
    return FileSummary{450, 450, 0, 0, 33, QStringLiteral("14:03:27:11")};
}

} // namespace

class TestLosingFrames : public QObject
{
    Q_OBJECT

private slots:
    void viewNames_data()
    {
        QTest::addColumn<QStringList>("views");
        QTest::addColumn<QString>("joined");
        QTest::newRow("one") << QStringList{"Screen"} << "Screen";
        QTest::newRow("two") << QStringList{"C2", "Screen"} << "C2 and Screen";
        QTest::newRow("three") << QStringList{"C1", "C2", "Screen"} << "C1, C2 and Screen";
    }
    void viewNames()
    {
        QFETCH(QStringList, views);
        QFETCH(QString, joined);
        // The verb agrees with the count of names: one name takes " is", two or more take " are",
        // as in "C2 and Screen are".
        QCOMPARE(joinedViewNames(views), joined);
        QCOMPARE(losingFramesMessage(views),
                 joined + (views.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                     advice);
    }

    // The card, the status line and the view's state through a take's
    // reports; states stay "Recording" (the dot stays red).
    void whileItHappens_data()
    {
        // The script runs in order on a started two-view take; the message, the first two
        // interruptions and both statuses are checked after its last step.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("interruptions");
        QTest::addColumn<QStringList>("statuses"); // View::Status keys

        const QString p1 = QStringLiteral("Perspective 1");
        const QString p2 = QStringLiteral("Perspective 2");
        const QStringList recording{"ViewRecording", "ViewRecording"};
        const QStringList both{"0 recording", "1 recording"};

        // Slot 1 is named "Perspective 2"; only its card shows the losing text, and view 0's card
        // stays empty.
        QTest::newRow("one view") << both + QStringList{"1 losing"} << p2 + " is" + advice
                                  << QStringList{"", losing} << recording;
        // View 1 began losing first, yet the message names Perspective 1 first.
        QTest::newRow("two views, named in slot order")
            << both + QStringList{"1 losing", "0 losing"} << p1 + " and " + p2 + " are" + advice
            << QStringList{losing, losing} << recording;
        // Once view 1 keeps up, its card changes to lostEarlier and the message names only view 0.
        QTest::newRow("one keeps up again")
            << both + QStringList{"1 losing", "0 losing", "1 keepingUp"} << p1 + " is" + advice
            << QStringList{losing, lostEarlier} << recording;
        // When no view is still losing, the status line goes back to the recording message, while
        // both cards keep lostEarlier.
        QTest::newRow("all keep up again")
            << both + QStringList{"1 losing", "0 losing", "1 keepingUp", "0 keepingUp"}
            << recordingMessage << QStringList{lostEarlier, lostEarlier} << recording;
        // A second losing report on the same view does not need a second keepingUp: one report
        // ends the warning.
        QTest::newRow("a second report while losing is the same warning")
            << both + QStringList{"0 losing", "0 losing", "0 keepingUp"} << recordingMessage
            << QStringList{lostEarlier, ""} << recording;
        // A keepingUp report with no loss before it leaves the card empty.
        QTest::newRow("keeping up without having lost anything")
            << both + QStringList{"0 keepingUp"} << recordingMessage << QStringList{"", ""}
            << recording;
        // View 0's warning takes the status line even while view 1 has not started recording.
        QTest::newRow("losing before every view records keeps the status line")
            << QStringList{"0 recording", "0 losing", "1 recording"} << p1 + " is" + advice
            << QStringList{losing, ""} << recording;
        // After view 0 keeps up, the message becomes the recording message, since both views
        // record by then.
        QTest::newRow("then the recording message once it keeps up")
            << QStringList{"0 recording", "0 losing", "1 recording", "0 keepingUp"}
            << recordingMessage << QStringList{lostEarlier, ""} << recording;
        // The source error's card text and its ViewSourceError status win over the losing warning,
        // but the status line still shows the advice.
        QTest::newRow("a source error is not covered on the card")
            << both + QStringList{"0 sourceError", "0 losing"} << p1 + " is" + advice
            << QStringList{"Source error. See RecordingLog.txt.", ""}
            << QStringList{"ViewSourceError", "ViewRecording"};
        // Once the view keeps up, the status line goes back to the source error's own message.
        QTest::newRow("and its message comes back")
            << both + QStringList{"0 sourceError", "0 losing", "0 keepingUp"}
            << "Source error in " + p1 + ". Other active views keep recording."
            << QStringList{"Source error. See RecordingLog.txt.", ""}
            << QStringList{"ViewSourceError", "ViewRecording"};
        // Stop replaces the status line with the finishing message, while the card keeps its
        // losing text.
        QTest::newRow("Stop takes the status line")
            << both + QStringList{"0 losing", "stop"} << "Finishing files. Keep the app open…"
            << QStringList{losing, ""} << recording;
        // A losing report after Stop still reaches the card but leaves the finishing message in
        // place.
        QTest::newRow("losing after Stop leaves it")
            << both + QStringList{"stop", "1 losing"} << "Finishing files. Keep the app open…"
            << QStringList{"", losing} << recording;
        // When the capture ends after Stop, the card turns from losing to lostEarlier and the
        // status becomes ViewFinalizing.
        QTest::newRow("the file ended: it lost frames earlier")
            << both + QStringList{"0 losing", "stop", "0 ended"}
            << "Finishing files. Keep the app open…" << QStringList{lostEarlier, ""}
            << QStringList{"ViewFinalizing", "ViewRecording"};
        // An end before Stop puts the early-end text on the card in place of the frames warning,
        // and the message reports the unexpected stop.
        QTest::newRow("an early end says more")
            << both + QStringList{"0 losing", "0 ended"}
            << p1 + " stopped unexpectedly. Other active views keep recording."
            << QStringList{"Recording ended before Stop. See RecordingLog.txt.", ""}
            << QStringList{"ViewFinalizing", "ViewRecording"};
        // A losing report after the view's capture has ended changes nothing: the card stays
        // empty.
        QTest::newRow("a file that ended does not lose frames")
            << both + QStringList{"stop", "0 ended", "0 losing"}
            << "Finishing files. Keep the app open…" << QStringList{"", ""}
            << QStringList{"ViewFinalizing", "ViewRecording"};
    }
    void whileItHappens()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, message);
        QFETCH(QStringList, interruptions);
        QFETCH(QStringList, statuses);
        TakeRig rig;
        startTwo(rig);
        for (const QString &step : std::as_const(script))
            play(rig, step);
        QCOMPARE(rig.studio->message(), message);
        // Only the two opened views are compared; the interruption list holds more entries than
        // that.
        QCOMPARE(rig.studio->interruptions().mid(0, 2), interruptions);
        // Statuses are turned into their enum key names, so a mismatch prints readable names.
        const QMetaEnum keys = QMetaEnum::fromType<Studio::ViewStatus>();
        QStringList shown;
        for (int view : {0, 1}) {
            shown << QString::fromLatin1(keys.valueToKey(rig.studio->viewStatuses().at(view)));
            // The state text is never the warning's.
            QVERIFY(!rig.studio->states().at(view).contains(QLatin1String("frames")));
        }
        QCOMPARE(shown, statuses);
        // Whether a file lost pictures is decided when it ends.
        QVERIFY(rig.studio->lostPictureViews().isEmpty());
    }

    // The log has each report with its time: when a view began to lose
    // frames and when it kept up again.
    void theLogSaysWhenItStartedAndEnded()
    {
        TakeRig rig;
        startTwo(rig);
        play(rig, "0 recording");
        play(rig, "1 recording");
        // The spy is made after both views record, so it counts only what happens from here on.
        QSignalSpy started(rig.studio, &Studio::losingFramesStarted);
        // The log's time stamps follow the rig's clock: the two losing lines share a time, and the
        // keepingUp line comes 6 s later.
        rig.clock = rig.clock.addSecs(8);
        play(rig, "1 losing");
        play(rig, "1 losing");
        rig.clock = rig.clock.addSecs(6);
        play(rig, "1 keepingUp");
        const QStringList lines = rig.logLines();
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{"2024-05-01T14:03:30Z Perspective 2: " + losingText,
                              "2024-05-01T14:03:30Z Perspective 2: " + losingText,
                              "2024-05-01T14:03:36Z Perspective 2: " + keepingUpText}));
        // Two losing reports in a row give one losingFramesStarted signal, whose argument is view
        // 1.
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), 1);
        // After keepingUp, no view is in losingFrames().
        QCOMPARE(rig.studio->losingFrames(), QSet<int>());
    }

    // Reports about a file being written mean nothing outside a take.
    void outsideATakeNothingChanges_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("preview") << "preview";
        QTest::newRow("countdown") << "countdown";
    }
    void outsideATakeNothingChanges()
    {
        QFETCH(QString, phase);
        TakeRig rig;
        rig.listSources();
        rig.openWith({QStringLiteral("cam0")});
        // record() from preview gives the countdown phase; the take itself never starts.
        if (phase == QLatin1String("countdown"))
            rig.studio->record();
        QCOMPARE(rig.studio->phaseName(), phase);
        const QStringList states = rig.studio->states();
        const QString message = rig.studio->message();
        rig.rec(0)->fire(Kind::losingFrames, losingText);
        rig.rec(0)->fire(Kind::keepingUp, keepingUpText);
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->states(), states);
        QCOMPARE(rig.studio->message(), message);
        // Even with one camera opened, the interruption list has five entries, all empty after the
        // reports.
        QCOMPARE(rig.studio->interruptions(), QStringList(5, QString()));
    }

    // How the take ends, by what the second file went through. The first
    // file kept up in every row.
    void theTakesVerdict_data()
    {
        // warned means view 1 lost frames and then kept up before Stop; lost is the expected
        // failed() flag and membership of lostPictureViews; state is view 1's expected card text.
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("savedText");
        QTest::addColumn<std::optional<FileSummary>>("summary");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("state");

        const QString saved = QStringLiteral("Saved: Perspective 2.mov");
        // A shorthand for a counted file, with a fixed 400 ms gap and no timecode.
        const auto file = [](qint64 expected, qint64 written, qint64 repeated, qint64 dropped) {
            return std::optional<FileSummary>(
                FileSummary{expected, written, repeated, dropped, 400, QString()});
        };
        QTest::newRow("kept up") << false << saved << file(450, 450, 0, 0) << false << saved;
        QTest::newRow("kept up, one picture short at the end")
            << false << saved << file(451, 450, 0, 0) << false << saved;
        // 8 repeats of 450 pictures are not counted as lost.
        QTest::newRow("a few repeats without a warning")
            << false << saved << file(450, 450, 8, 0) << false << saved;
        // 2 repeats in 90 pictures are not counted as lost either.
        QTest::newRow("two late pictures in a three-second file")
            << false << saved << file(90, 90, 2, 0) << false << saved;
        QTest::newRow("no counts, no warning")
            << false << saved << std::optional<FileSummary>() << false << saved;
        QTest::newRow("a warning while recording") << true << saved << file(450, 450, 36, 0) << true
                                                   << saved + " · 36 of 450 pictures repeated";
        // A warning during recording makes the file lost even with no counts; its state then gets
        // no count suffix.
        QTest::newRow("a warning, no counts")
            << true << saved << std::optional<FileSummary>() << true << saved;
        QTest::newRow("a warning, the file's counts show nothing lost")
            << true << saved << file(450, 450, 0, 0) << true << saved;
        // 450 expected minus 216 written gives "234 of 450 pictures missing".
        QTest::newRow("pictures missing without a warning")
            << false << saved << file(450, 216, 0, 0) << true
            << saved + " · 234 of 450 pictures missing";
        // 5 repeats plus 4 drops make 9 of 450 pictures, which is counted as lost.
        QTest::newRow("repeats spread over the file reach 2 %")
            << false << saved << file(450, 450, 5, 4) << true
            << saved + " · 5 of 450 pictures repeated, 4 dropped";
        // With no expected count, the suffix measures against the 215 pictures written: 183
        // repeated and 1 dropped.
        QTest::newRow("a file whose length was not counted: shares of what it holds")
            << false << saved << file(0, 215, 183, 1) << true
            << saved + " · 183 of 215 pictures repeated, 1 dropped";
        // With the same 215 written, 4 repeats are not counted as lost.
        QTest::newRow("a file whose length was not counted, a few repeats")
            << false << saved << file(0, 215, 4, 0) << false << saved;
        QTest::newRow("nothing counted at all")
            << false << saved << file(0, 0, 0, 0) << false << saved;
        // Repeats held as longer showings while the encoder was behind:
        // the file keeps its length, nothing is missing, the repeats count.
        QTest::newRow("repeats held while the encoder was behind")
            << false << saved
            << std::optional<FileSummary>(FileSummary{450, 120, 340, 0, 400, QString(), 330})
            << true << saved + " · 340 of 450 pictures repeated";
        // Only drops: the suffix names 12 of 450 dropped and no repeats.
        QTest::newRow("drops only") << true << saved << file(450, 450, 0, 12) << true
                                    << saved + " · 12 of 450 pictures dropped";
        // 450 expected minus 440 written gives 10 missing, listed after 30 repeated and 12
        // dropped.
        QTest::newRow("everything at once")
            << true << saved << file(450, 440, 30, 12) << true
            << saved + " · 30 of 450 pictures repeated, 12 dropped, 10 missing";
        // The count suffix comes after the recorder's own " · with logo" text.
        QTest::newRow("with its logo")
            << true << saved + " · with logo" << file(450, 450, 36, 0) << true
            << saved + " · with logo · 36 of 450 pictures repeated";
    }
    void theTakesVerdict()
    {
        QFETCH(bool, warned);
        QFETCH(QString, savedText);
        QFETCH(std::optional<FileSummary>, summary);
        QFETCH(bool, lost);
        QFETCH(QString, state);
        TakeRig rig;
        startTwo(rig);
        play(rig, "0 recording");
        play(rig, "1 recording");
        if (warned) {
            play(rig, "1 losing");
            play(rig, "1 keepingUp");
        }
        rig.studio->stop();
        play(rig, "0 ended");
        play(rig, "1 ended");
        // View 0 always saves a file that kept up, so the verdict depends only on view 1.
        rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"), cleanFile());
        rig.rec(1)->fireFinal(Kind::saved, savedText, summary);

        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        // A take with a lost file ends with failed() set and the warnings message.
        QCOMPARE(rig.studio->failed(), lost);
        QCOMPARE(rig.studio->message(), lost ? withWarnings : allSaved);
        QCOMPARE(rig.studio->states().mid(0, 2),
                 (QStringList{QStringLiteral("Saved: Perspective 1.mov"), state}));
        QCOMPARE(rig.studio->viewStatuses().at(1), Studio::ViewSaved);
        QCOMPARE(rig.studio->lostPictureViews(), lost ? QSet<int>{1} : QSet<int>());
        // View 1's card keeps lostEarlier after its file is saved, but only when the warning came.
        QCOMPARE(rig.studio->interruptions().mid(0, 2),
                 (QStringList{QString(), warned ? lostEarlier : QString()}));
        const QStringList log = rig.logTexts();
        QCOMPARE(log.constLast(), lost ? QStringLiteral("Take ended with warnings/errors.")
                                       : QStringLiteral("All perspective files saved."));
        // The log keeps the recorder's own text.
        QVERIFY(log.contains("Perspective 2: " + savedText));
    }

    // A view still losing frames at Stop: the take ends with warnings and
    // the card says it lost frames, in the past.
    void losingUntilTheEnd()
    {
        TakeRig rig;
        startTwo(rig);
        for (const char *step : {"0 recording", "1 recording", "0 losing", "stop", "0 ended"})
            play(rig, QString::fromLatin1(step));
        play(rig, "1 ended");
        // 60 repeats of 450 pictures mark this file as lost, and its state gets the count suffix.
        rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"),
                              FileSummary{450, 450, 60, 0, 500, QString()});
        rig.rec(1)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 2.mov"), cleanFile());
        QCOMPARE(rig.studio->message(), withWarnings);
        // View 0 never kept up, yet after its file ends its card still shows lostEarlier, in the
        // past.
        QCOMPARE(rig.studio->interruptions().mid(0, 2), (QStringList{lostEarlier, QString()}));
        QCOMPARE(rig.studio->states().at(0),
                 QStringLiteral("Saved: Perspective 1.mov · 60 of 450 pictures repeated"));

        // The next take starts clean.
        rig.clock = rig.clock.addSecs(60);
        // A new countdown from preview starts the next take, clearing the interruptions, the lost
        // views and the file summaries.
        rig.countdownToStart();
        QCOMPARE(rig.studio->interruptions(), QStringList(5, QString()));
        QVERIFY(rig.studio->lostPictureViews().isEmpty());
        QVERIFY(rig.studio->fileSummaries().isEmpty());
        play(rig, "0 recording");
        play(rig, "1 recording");
        // With both views recording, the status line shows the plain recording message, with
        // nothing carried over from the last take.
        QCOMPARE(rig.studio->message(), recordingMessage);
    }

    // A failed file that had a warning: the take had warnings anyway; the
    // failure's text stays as the recorder wrote it.
    void aFailedFileKeepsItsText()
    {
        TakeRig rig;
        startTwo(rig);
        for (const char *step :
             {"0 recording", "1 recording", "1 losing", "stop", "0 ended", "1 ended"})
            play(rig, QString::fromLatin1(step));
        rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"), cleanFile());
        // This failed file has counts (200 of 450 written, 30 repeated), but its state stays
        // "Failed: disk" with no suffix, while view 1 is still listed as having lost pictures.
        rig.rec(1)->fireFinal(Kind::failed, QStringLiteral("Failed: disk"),
                              FileSummary{450, 200, 30, 0, 900, QString()});
        QCOMPARE(rig.studio->message(), withWarnings);
        QCOMPARE(rig.studio->states().at(1), QStringLiteral("Failed: disk"));
        QCOMPARE(rig.studio->lostPictureViews(), QSet<int>{1});
    }
};

// QTEST_GUILESS_MAIN runs every private slot of this class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLosingFrames)
#include "tst_losing_frames.moc"
