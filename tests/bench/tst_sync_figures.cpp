// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "movie_timecode.h"
#include "sync_figures.h"

#include <QTest>

using namespace orvendel;

namespace {

SyncTimecode timecode(quint32 frameNumber)
{
    SyncTimecode tc;
    tc.frameNumber = frameNumber;
    tc.timescale = 30000;
    tc.frameDuration = 1000;
    tc.framesPerSecond = 30;
    return tc;
}

// A file starting at frameNumber (of the day), with a flash at each whole
// second of the day from its start, each after `late` seconds, and a beep
// `offset` seconds after each flash when it has sound.
MovieMarks movie(const QString &name, quint32 frameNumber, int marks, double late = 0,
                 std::optional<double> offset = std::nullopt)
{
    MovieMarks m;
    m.path = QStringLiteral("/take/") + name;
    m.timecode = timecode(frameNumber);
    m.frameRate = 30;
    m.frames = marks * 30;
    m.videoEnd = marks;
    const double start = frameNumber / 30.0;
    const double firstSecond = std::ceil(start);
    for (int i = 0; i < marks; ++i) {
        const double flash = firstSecond + i - start + late;
        m.flashes.push_back(flash);
        if (offset)
            m.beeps.push_back(flash + *offset);
    }
    m.hasAudio = offset.has_value();
    return m;
}

} // namespace

class TestSyncFigures : public QObject
{
    Q_OBJECT

private slots:
    void timecodeText_data()
    {
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<bool>("dropFrame");
        QTest::addColumn<QString>("text");
        QTest::newRow("start of day") << 0u << false << "00:00:00:00";
        QTest::newRow("one frame short of an hour") << 107999u << false << "00:59:59:29";
        QTest::newRow("evening") << quint32(((18 * 60 + 37) * 60 + 25) * 30 + 6) << false
                                 << "18:37:25:06";
        // Drop-frame: the labels 00 and 01 of minute 1 are skipped.
        QTest::newRow("drop-frame minute") << 1800u << true << "00:01:00;02";
        QTest::newRow("drop-frame ten minutes") << 17982u << true << "00:10:00;00";
    }
    void timecodeText()
    {
        QFETCH(quint32, frames);
        QFETCH(bool, dropFrame);
        QFETCH(QString, text);
        SyncTimecode tc = timecode(frames);
        tc.dropFrame = dropFrame;
        if (dropFrame)
            tc.frameDuration = 1001;
        QCOMPARE(tc.text(), text);
    }

    void alignedFilesMeetEveryGoal()
    {
        const quint32 start = ((10 * 60) * 60) * 30 + 7;
        const SyncFigures figures =
            measureSync({movie("A.mov", start, 10, 0, 0.0004),
                         movie("B.mov", start, 10, 0, -0.0002), movie("C.mov", start, 10)});
        QCOMPARE(figures.marks.size(), size_t(10));
        QCOMPARE(figures.partialMarks, 0);
        QVERIFY(figures.worstSpread < 1e-6);
        QCOMPARE(figures.files[0].offsets.size(), size_t(10));
        QVERIFY(std::abs(figures.files[0].meanOffset - 0.0004) < 1e-9);
        QVERIFY(std::abs(figures.worstOffset - 0.0004) < 1e-9);
        QVERIFY2(missedGoals(figures).isEmpty(), qPrintable(describe(figures)));
    }

    // A file whose timecode is a frame off, or whose sound lags, is caught.
    void faultsMissTheirGoal_data()
    {
        QTest::addColumn<int>("timecodeError"); // frames
        QTest::addColumn<double>("offset");     // seconds
        QTest::addColumn<double>("driftPerMark");
        QTest::addColumn<QString>("missed");
        QTest::newRow("timecode two frames early") << -2 << 0.0 << 0.0 << "flash spread";
        QTest::newRow("sound a priming frame late") << 0 << 0.0213 << 0.0 << "sound against";
        QTest::newRow("sound drifts") << 0 << 0.0 << 0.001 << "drift";
    }
    void faultsMissTheirGoal()
    {
        QFETCH(int, timecodeError);
        QFETCH(double, offset);
        QFETCH(double, driftPerMark);
        QFETCH(QString, missed);
        const quint32 start = 1000 * 30;
        MovieMarks a = movie("A.mov", start, 8, 0, offset);
        for (size_t i = 0; i < a.beeps.size(); ++i)
            a.beeps[i] += driftPerMark * double(i);
        // B's pictures are where A's are, but its timecode says otherwise.
        MovieMarks b = movie("B.mov", start, 8, 0, 0.0);
        b.timecode->frameNumber = quint32(int(start) + timecodeError);
        const QStringList result = missedGoals(measureSync({a, b}));
        QVERIFY2(!result.filter(missed).isEmpty(), qPrintable(result.join('\n')));
    }

    // Files that start a little apart still meet at every mark they share;
    // marks at the edges count apart.
    void filesStartingApartShareTheirMiddleMarks()
    {
        const quint32 start = 500 * 30;
        // Early shows the marks of seconds 500 to 507, Late those of 502 to 507.
        const SyncFigures figures =
            measureSync({movie("Early.mov", start, 8), movie("Late.mov", start + 40, 6)});
        QCOMPARE(figures.marks.size(), size_t(6));
        QCOMPARE(figures.partialMarks, 2);
        QVERIFY(figures.worstSpread < 1e-6);
    }

    // The day wraps between two files' start timecodes: A starts at
    // 23:59:58:15, B at 00:00:00:15; they share the marks of 00:00:01 and
    // 00:00:02.
    void midnightBetweenStarts()
    {
        const quint32 day = 24 * 3600 * 30;
        const SyncFigures figures =
            measureSync({movie("A.mov", day - 45, 4), movie("B.mov", 15, 2)});
        QCOMPARE(figures.problems, QStringList());
        QCOMPARE(figures.marks.size(), size_t(2));
        QVERIFY(figures.worstSpread < 1e-6);
    }

    void missingTimecodeIsAProblem()
    {
        MovieMarks a = movie("A.mov", 30 * 30, 5);
        a.timecode.reset();
        a.error = QStringLiteral("no start timecode: no timecode track");
        const QStringList missed = missedGoals(measureSync({a, movie("B.mov", 30 * 30, 5)}));
        QVERIFY(!missed.filter("A.mov: no start timecode").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSyncFigures)
#include "tst_sync_figures.moc"
