// The take's log ends each file with what the recorder knows about it.
#include "studio/recording_log.h"
#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

class TestFileSummaryLog : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("repeated");
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<QString>("timecode");
        QTest::addColumn<QString>("text");
        QTest::newRow("clean") << qint64(600) << qint64(0) << qint64(0) << "18:37:25:06"
                               << "600 frames written, 0 repeated and 0 dropped to keep the "
                                  "frame rate; start timecode 18:37:25:06";
        QTest::newRow("a late source") << qint64(1800) << qint64(12) << qint64(3) << "09:00:00:00"
                                       << "1800 frames written, 12 repeated and 3 dropped to "
                                          "keep the frame rate; start timecode 09:00:00:00";
        QTest::newRow("no picture, no timecode")
            << qint64(0) << qint64(0) << qint64(0) << ""
            << "0 frames written, 0 repeated and 0 dropped to keep the frame rate; no start "
               "timecode";
    }
    void text()
    {
        QFETCH(qint64, written);
        QFETCH(qint64, repeated);
        QFETCH(qint64, dropped);
        QFETCH(QString, timecode);
        QFETCH(QString, text);
        QCOMPARE(fileSummaryLogText(FileSummary{written, repeated, dropped, timecode}), text);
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
        RecorderEvent saved{Kind::saved, QStringLiteral("Saved: A.mov"), true};
        saved.summary = FileSummary{90, 1, 0, QStringLiteral("14:03:27:11")};
        emit rig.rec(0)->eventReported(0, saved);
        rig.rec(1)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
        rig.rec(1)->fire(Kind::failed, QStringLiteral("Failed: no picture"), true);

        const QStringList texts = rig.logTexts();
        const QString view0 = rig.studio->viewName(0);
        const qsizetype saveLine = texts.indexOf(view0 + ": Saved: A.mov");
        QVERIFY2(saveLine > 0, qPrintable(texts.join('\n')));
        QCOMPARE(texts.value(saveLine + 1),
                 view0 + ": 90 frames written, 1 repeated and 0 dropped to keep the frame "
                         "rate; start timecode 14:03:27:11");
        QCOMPARE(texts.filter("frames written").size(), 1);
        QCOMPARE(texts.constLast(), QStringLiteral("Take ended with warnings/errors."));
    }
};

QTEST_GUILESS_MAIN(TestFileSummaryLog)
#include "tst_file_summary_log.moc"
