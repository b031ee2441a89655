// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The take's log ends each file with what the recorder knows about it.
#include "studio/recording_log.h"
#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

// Registering FileSummary as a metatype lets the data functions below use it as a QTest column and
// lets QFETCH read it back.
Q_DECLARE_METATYPE(orvendel::FileSummary)

class TestFileSummaryLog : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a summary with its exact log text; the braced fields go expected, written,
    // repeated, dropped, longest gap in ms, start timecode, but the text names the written count
    // before the expected one.
    void text_data()
    {
        QTest::addColumn<FileSummary>("summary");
        QTest::addColumn<QString>("text");
        QTest::newRow("clean") << FileSummary{600, 600, 0, 0, 33, "18:37:25:06"}
                               << "600 frames written of 600 expected, 0 repeated, 0 dropped, "
                                  "longest gap 33 ms; start timecode 18:37:25:06";
        // Written (1800) is below expected (1802), yet the text only restates both counts, with no
        // share or verdict added.
        QTest::newRow("a late source") << FileSummary{1802, 1800, 12, 3, 233, "09:00:00:00"}
                                       << "1800 frames written of 1802 expected, 12 repeated, 3 "
                                          "dropped, longest gap 233 ms; start timecode "
                                          "09:00:00:00";
        // framesHeld is set after the six-field initialiser; the text then shows it in brackets
        // after the repeated count, as "340 repeated (330 held)".
        FileSummary behind{450, 120, 340, 0, 400, "09:00:00:00"};
        behind.framesHeld = 330;
        QTest::newRow("held while the encoder was behind")
            << behind
            << "120 frames written of 450 expected, 340 repeated (330 held), 0 "
               "dropped, longest gap 400 ms; start timecode 09:00:00:00";
        // A default-constructed summary prints every count as 0 and says "no start timecode" where
        // a timecode would go.
        QTest::newRow("no picture, no timecode")
            << FileSummary{}
            << "0 frames written of 0 expected, 0 repeated, 0 dropped, longest "
               "gap 0 ms; no start timecode";
    }
    void text()
    {
        QFETCH(FileSummary, summary);
        QFETCH(QString, text);
        // The whole string is compared, so punctuation, the order of the counts and the " ms" unit
        // must all match.
        QCOMPARE(fileSummaryLogText(summary), text);
    }

    // What the viewer of a file sees as lost: missing pictures (beyond one
    // at the end), repeats and drops.
    void lost_data()
    {
        QTest::addColumn<FileSummary>("summary");
        QTest::addColumn<qint64>("lost");
        QTest::newRow("whole") << FileSummary{450, 450, 0, 0, 33, {}} << qint64(0);
        // 451 expected against 450 written: being one picture short counts as nothing lost.
        QTest::newRow("one short at the end") << FileSummary{451, 450, 0, 0, 33, {}} << qint64(0);
        // 450 expected minus 216 written gives 234 missing pictures, all counted as lost.
        QTest::newRow("video ends early") << FileSummary{450, 216, 0, 0, 33, {}} << qint64(234);
        // Written equals expected, so nothing is missing; the 40 repeats and 2 drops add up to 42
        // lost.
        QTest::newRow("repeats and drops") << FileSummary{450, 450, 40, 2, 400, {}} << qint64(42);
        // Repeats held as longer showings fill the file's length.
        QTest::newRow("held while behind")
            << FileSummary{450, 120, 340, 0, 400, {}, 330} << qint64(340);
    }
    void lost()
    {
        QFETCH(FileSummary, summary);
        QFETCH(qint64, lost);
        QCOMPARE(summary.framesLost(), lost);
        // fileKeptUp, given false as its second argument, must agree with framesLost here: a file
        // kept up exactly when its lost count is 0.
        QCOMPARE(fileKeptUp(summary, false), lost == 0);
    }

    // One line per file, right after the file's last report; reports
    // without a summary (a fake, a file never written) add none.
    void oneLineAfterEachFile()
    {
        using Kind = RecorderEvent::Kind;
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        rig.countdownToStart();
        rig.rec(0)->fire(Kind::recording, QStringLiteral("Recording"));
        rig.rec(1)->fire(Kind::recording, QStringLiteral("Recording"));
        rig.studio->stop();
        rig.rec(0)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
        // The saved report is built by hand and emitted on slot 0, rather than sent through fire,
        // so that it can carry a summary.
        RecorderEvent saved{Kind::saved, QStringLiteral("Saved: A.mov"), true};
        saved.summary = FileSummary{90, 90, 1, 0, 66, QStringLiteral("14:03:27:11")};
        emit rig.rec(0)->eventReported(0, saved);
        rig.rec(1)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
        // View 1's failure report has no summary, so it adds no summary line.
        rig.rec(1)->fire(Kind::failed, QStringLiteral("Failed: no picture"), true);

        const QStringList texts = rig.logTexts();
        const QString view0 = rig.studio->viewName(0);
        // The test needs saveLine > 0, so earlier log lines must come before it; on failure
        // QVERIFY2 prints the whole log.
        const qsizetype saveLine = texts.indexOf(view0 + ": Saved: A.mov");
        QVERIFY2(saveLine > 0, qPrintable(texts.join('\n')));
        // The summary line comes directly after the saved line, with the same view-name prefix.
        QCOMPARE(texts.value(saveLine + 1),
                 view0 + ": 90 frames written of 90 expected, 1 repeated, 0 dropped, longest "
                         "gap 66 ms; start timecode 14:03:27:11");
        // Only view 0's file gets a "frames written" line.
        QCOMPARE(texts.filter("frames written").size(), 1);
        // The take ends with warnings because view 1 failed.
        QCOMPARE(texts.constLast(), QStringLiteral("Take ended with warnings/errors."));
    }
};

QTEST_GUILESS_MAIN(TestFileSummaryLog)
#include "tst_file_summary_log.moc"
