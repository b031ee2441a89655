// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The recording branch's timing decisions, as tables of plain numbers: where
// a file starts, where its first sound is cut, the AAC encoder-delay shift,
// the start timecode and the frame counts.
#include "recording/recording_timing.h"

#include <QtTest>

#include <cstdio>

using namespace orvendel;

namespace {

constexpr qint64 ms = 1'000'000;
constexpr qint64 us = 1'000;
constexpr qint64 s = 1'000'000'000;
using Picture = RecordingTiming::Picture;

// "HH:MM:SS.ffffff" plus extra nanoseconds, as nanoseconds since midnight.
qint64 timeOfDay(const char *text, qint64 extraNs = 0)
{
    int h = 0, m = 0, sec = 0, micro = 0;
    std::sscanf(text, "%d:%d:%d.%d", &h, &m, &sec, &micro);
    return ((h * 60 + m) * 60 + sec) * s + micro * us + extraNs;
}

// The duration GStreamer gives a block of samples at rate.
qint64 blockDuration(qint64 samples, int rate)
{
    return samples * s / rate;
}

} // namespace

class TestRecordingTiming : public QObject
{
    Q_OBJECT

private slots:
    // Times in milliseconds of running time.
    void start_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("linkedAt"); // -1: linked in time
        QTest::addColumn<QList<qint64>>("pictures");
        QTest::addColumn<QList<int>>("verdicts");
        QTest::addColumn<qint64>("origin");
        QTest::addColumn<qint64>("late");

        const int drop = int(Picture::drop), first = int(Picture::first), keep = int(Picture::keep);
        QTest::newRow("picture before the start")
            << qint64(10000) << qint64(-1) << QList<qint64>{9967, 10000, 10033}
            << QList<int>{drop, first, keep} << qint64(10000) << qint64(0);
        QTest::newRow("picture on the start")
            << qint64(10000) << qint64(-1) << QList<qint64>{10000, 10033} << QList<int>{first, keep}
            << qint64(10000) << qint64(0);
        QTest::newRow("picture after the start")
            << qint64(10000) << qint64(-1) << QList<qint64>{9990, 10010, 10043}
            << QList<int>{drop, first, keep} << qint64(10010) << qint64(0);
        // A picture stamped before the file's zero once it has one.
        QTest::newRow("late picture from before the zero")
            << qint64(10000) << qint64(-1) << QList<qint64>{10010, 10005, 10043}
            << QList<int>{first, drop, keep} << qint64(10010) << qint64(0);
        // Linked 100 ms late: the start moves to just after the link.
        QTest::newRow("linked late")
            << qint64(10000) << qint64(10100) << QList<qint64>{10100, 10133}
            << QList<int>{drop, first} << qint64(10133) << qint64(120);
        QTest::newRow("linked in time") << qint64(10000) << qint64(9900) << QList<qint64>{10000}
                                        << QList<int>{first} << qint64(10000) << qint64(0);
        QTest::newRow("linked with the margin on the start")
            << qint64(10000) << qint64(9980) << QList<qint64>{10000} << QList<int>{first}
            << qint64(10000) << qint64(0);
    }

    void start()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, linkedAt);
        QFETCH(QList<qint64>, pictures);
        QFETCH(QList<int>, verdicts);
        QFETCH(qint64, origin);
        QFETCH(qint64, late);

        RecordingTiming timing(start * ms, 0);
        QCOMPARE(timing.linkedAt(linkedAt < 0 ? 0 : linkedAt * ms), late * ms);
        QList<int> got;
        for (qint64 t : pictures)
            got << int(timing.takePicture(t * ms));
        QCOMPARE(got, verdicts);
        QCOMPARE(timing.origin(), std::optional<qint64>(origin * ms));
        QVERIFY(timing.hasPicture());
    }

    // Sound let on before any picture: the file stopped, or the wait for a
    // picture gave up.
    void soundWithoutPicture_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<qint64>("origin"); // ms; -1: none

        QTest::newRow("gave up waiting") << false << false << true << qint64(10000);
        QTest::newRow("stopped before a picture") << false << true << false << qint64(-1);
        QTest::newRow("stopped after a picture") << true << true << true << qint64(10010);
        QTest::newRow("after a picture") << true << false << true << qint64(10010);
    }

    void soundWithoutPicture()
    {
        QFETCH(bool, picture);
        QFETCH(bool, stopping);
        QFETCH(bool, admitted);
        QFETCH(qint64, origin);

        RecordingTiming timing(10 * s, 0);
        if (picture)
            QCOMPARE(timing.takePicture(10010 * ms), Picture::first);
        QCOMPARE(timing.admitSound(stopping), admitted);
        QCOMPARE(timing.origin(), origin < 0 ? std::nullopt : std::optional<qint64>(origin * ms));
        // A picture after sound from the start time is still the file's
        // first (it carries the timecode).
        if (!picture && admitted)
            QCOMPARE(timing.takePicture(10010 * ms), Picture::first);
    }

    // Blocks of sound around the file's zero at 10 s.
    void soundCut_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("blockStart"); // ns before (-) or after the zero
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<qint64>("duration"); // -1: as the samples make it
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("trim");
        QTest::addColumn<qint64>("advance");

        QTest::newRow("48k straddling by 5 ms")
            << 48000 << -5 * ms << qint64(1024) << qint64(-1) << false << qint64(240) << 5 * ms;
        QTest::newRow("48k straddling by 15 ms")
            << 48000 << -15 * ms << qint64(1024) << qint64(-1) << false << qint64(720) << 15 * ms;
        QTest::newRow("44.1k straddling by 10 ms")
            << 44100 << -10 * ms << qint64(1024) << qint64(-1) << false << qint64(441) << 10 * ms;
        // 7 ms at 44.1 kHz are 308.7 samples: whole samples go.
        QTest::newRow("44.1k straddling by 7 ms")
            << 44100 << -7 * ms << qint64(1024) << qint64(-1) << false << qint64(308) << 7 * ms;
        QTest::newRow("16k straddling by 1 ms")
            << 16000 << -1 * ms << qint64(320) << qint64(-1) << false << qint64(16) << 1 * ms;
        QTest::newRow("96k straddling by 1 us")
            << 96000 << -1 * us << qint64(960) << qint64(-1) << false << qint64(0) << 1 * us;
        // Less than a sample early: nothing is cut, the stamp moves to zero.
        QTest::newRow("48k a fraction of a sample early")
            << 48000 << -10 * us << qint64(1024) << qint64(-1) << false << qint64(0) << 10 * us;
        QTest::newRow("48k on the zero")
            << 48000 << qint64(0) << qint64(1024) << qint64(-1) << false << qint64(0) << qint64(0);
        QTest::newRow("48k after the zero")
            << 48000 << 20 * ms << qint64(1024) << qint64(-1) << false << qint64(0) << qint64(0);
        QTest::newRow("48k ending on the zero")
            << 48000 << -blockDuration(1024, 48000) << qint64(1024) << qint64(-1) << true
            << qint64(0) << qint64(0);
        QTest::newRow("48k wholly before")
            << 48000 << -30 * ms << qint64(1024) << qint64(-1) << true << qint64(0) << qint64(0);
        // Stamped longer than its samples: none would be left.
        QTest::newRow("48k no samples after the cut")
            << 48000 << -25 * ms << qint64(960) << 40 * ms << true << qint64(0) << qint64(0);
    }

    void soundCut()
    {
        QFETCH(int, rate);
        QFETCH(qint64, blockStart);
        QFETCH(qint64, samples);
        QFETCH(qint64, duration);
        QFETCH(bool, drop);
        QFETCH(qint64, trim);
        QFETCH(qint64, advance);

        RecordingTiming timing(10 * s, 0);
        QVERIFY(timing.cutSound({10 * s, 0}, samples, rate).trimSamples == 0);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        const qint64 length = duration < 0 ? blockDuration(samples, rate) : duration;
        const RecordingTiming::SoundCut cut =
            timing.cutSound({10 * s + blockStart, length}, samples, rate);
        QCOMPARE(cut.drop, drop);
        QCOMPARE(cut.trimSamples, trim);
        QCOMPARE(cut.advance, advance);
    }

    // A file of a set length (2 s from its first picture at 10 s), at 30
    // fps; times in milliseconds of running time. Pictures that start less
    // than half a frame before the end belong to the next second.
    void length_data()
    {
        QTest::addColumn<qint64>("stop");            // -1: no stop yet
        QTest::addColumn<QList<qint64>>("pictures"); // after the first at 10000
        QTest::addColumn<QList<int>>("verdicts");
        QTest::addColumn<qint64>("end");

        const int keep = int(Picture::keep), past = int(Picture::pastEnd);
        QTest::newRow("last frame and the next, on time")
            << qint64(-1) << QList<qint64>{11967, 12000} << QList<int>{keep, past} << qint64(12000);
        // A picture stamped 10 ms early is still the next second's.
        QTest::newRow("next frame a little early")
            << qint64(-1) << QList<qint64>{11967, 11990} << QList<int>{keep, past} << qint64(12000);
        QTest::newRow("last frame a little late")
            << qint64(-1) << QList<qint64>{11980, 12010} << QList<int>{keep, past} << qint64(12000);
        // The stop comes late (the usual case): the length decides.
        QTest::newRow("stop after the length")
            << qint64(12300) << QList<qint64>{11967, 12000, 12033} << QList<int>{keep, past, past}
            << qint64(12000);
        // Stopped early (interrupted): the file ends at the stop's instant.
        QTest::newRow("stop before the length")
            << qint64(11000) << QList<qint64>{10967, 11000, 11033} << QList<int>{keep, past, past}
            << qint64(11000);
    }

    void length()
    {
        QFETCH(qint64, stop);
        QFETCH(QList<qint64>, pictures);
        QFETCH(QList<int>, verdicts);
        QFETCH(qint64, end);

        RecordingTiming timing(10 * s, 0);
        timing.setLength(2 * s, s / 30);
        QCOMPARE(timing.end(), std::nullopt);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        if (stop >= 0)
            timing.stopAt(stop * ms);
        QCOMPARE(timing.end(), std::optional<qint64>(end * ms));
        QList<int> got;
        for (qint64 t : pictures)
            got << int(timing.takePicture(t * ms));
        QCOMPARE(got, verdicts);
    }

    // Without a length the file holds whatever comes until it is ended.
    void noLength()
    {
        RecordingTiming timing(10 * s, 0);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        timing.stopAt(11 * s);
        QCOMPARE(timing.end(), std::nullopt);
        QCOMPARE(timing.takePicture(20 * s), Picture::keep);
        QVERIFY(!timing.endReached(false));
        QCOMPARE(timing.cutSound({20 * s, 20 * ms}, 960, 48000).keepSamples, qint64(-1));
    }

    // Blocks of sound around the end of a 2 s file at 48 kHz, from 10 s.
    void soundEnd_data()
    {
        QTest::addColumn<qint64>("blockStart"); // ns before (-) or after the end
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("keep"); // -1: all

        QTest::newRow("wholly before") << -30 * ms << qint64(1024) << false << qint64(-1);
        QTest::newRow("ending on the end")
            << -blockDuration(1024, 48000) << qint64(1024) << false << qint64(-1);
        QTest::newRow("straddling by 5 ms") << -5 * ms << qint64(1024) << false << qint64(240);
        // 5.01 ms are 240.48 samples: the nearest sample.
        QTest::newRow("straddling by 5.01 ms")
            << -5010 * us << qint64(1024) << false << qint64(240);
        QTest::newRow("starting on the end") << qint64(0) << qint64(1024) << true << qint64(-1);
        QTest::newRow("after the end") << 10 * ms << qint64(1024) << true << qint64(-1);
        // Less than half a sample before the end: nothing to keep.
        QTest::newRow("a fraction of a sample before")
            << -5 * us << qint64(1024) << true << qint64(-1);
    }

    void soundEnd()
    {
        QFETCH(qint64, blockStart);
        QFETCH(qint64, samples);
        QFETCH(bool, drop);
        QFETCH(qint64, keep);

        RecordingTiming timing(10 * s, 0);
        timing.setLength(2 * s, s / 30);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        const RecordingTiming::SoundCut cut =
            timing.cutSound({12 * s + blockStart, blockDuration(samples, 48000)}, samples, 48000);
        QCOMPARE(cut.drop, drop);
        if (!drop) {
            QCOMPARE(cut.keepSamples, keep);
            QCOMPARE(cut.trimSamples, qint64(0));
        }
    }

    // A file shorter than one block: cut at both its zero and its end.
    void soundCutAtBothEnds()
    {
        RecordingTiming timing(10 * s, 0);
        timing.setLength(10 * ms, s / 30);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        const RecordingTiming::SoundCut cut =
            timing.cutSound({10 * s - 5 * ms, blockDuration(1024, 48000)}, 1024, 48000);
        QVERIFY(!cut.drop);
        QCOMPARE(cut.trimSamples, qint64(240));
        QCOMPARE(cut.keepSamples, qint64(480));
        QCOMPARE(cut.advance, 5 * ms);
    }

    // The stop may close the file once the pictures and the sound have come
    // past its end.
    void endReached_data()
    {
        QTest::addColumn<bool>("withSound");
        QTest::addColumn<qint64>("lastPicture"); // ms
        QTest::addColumn<qint64>("soundUpTo");   // ms; -1: none came
        QTest::addColumn<bool>("reached");

        QTest::newRow("pictures past, no sound path")
            << false << qint64(12000) << qint64(-1) << true;
        QTest::newRow("pictures not yet past") << false << qint64(11967) << qint64(-1) << false;
        QTest::newRow("pictures and sound past") << true << qint64(12000) << qint64(12005) << true;
        QTest::newRow("sound exactly to the end") << true << qint64(12000) << qint64(12000) << true;
        QTest::newRow("sound behind") << true << qint64(12000) << qint64(11990) << false;
        QTest::newRow("no sound yet") << true << qint64(12033) << qint64(-1) << false;
        QTest::newRow("sound past, pictures behind")
            << true << qint64(11967) << qint64(12100) << false;
    }

    void endReached()
    {
        QFETCH(bool, withSound);
        QFETCH(qint64, lastPicture);
        QFETCH(qint64, soundUpTo);
        QFETCH(bool, reached);

        RecordingTiming timing(10 * s, 0);
        timing.setLength(2 * s, s / 30);
        QCOMPARE(timing.takePicture(10 * s), Picture::first);
        timing.stopAt(12500 * ms);
        timing.takePicture(lastPicture * ms);
        if (soundUpTo >= 0)
            timing.soundCameUpTo(soundUpTo * ms);
        QCOMPARE(timing.endReached(withSound), reached);
    }

    // Into the AAC encoder: 1024 samples earlier.
    void encoderDelay_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<qint64>("moved"); // -1: left out

        QTest::newRow("48k") << 48000 << 10 * s << qint64(21333333) << 10 * s - 21333333;
        QTest::newRow("44.1k rounds up")
            << 44100 << 10 * s << qint64(23219955) << 10 * s - 23219955;
        QTest::newRow("16k") << 16000 << 10 * s << 64 * ms << 10 * s - 64 * ms;
        QTest::newRow("exactly the delay")
            << 48000 << qint64(21333333) << qint64(21333333) << qint64(0);
        QTest::newRow("earlier than the delay")
            << 48000 << qint64(21333332) << qint64(21333333) << qint64(-1);
    }

    void encoderDelay()
    {
        QFETCH(int, rate);
        QFETCH(qint64, position);
        QFETCH(qint64, delay);
        QFETCH(qint64, moved);

        QCOMPARE(RecordingTiming::encoderDelay(rate), delay);
        QCOMPARE(RecordingTiming::intoEncoder(position, rate),
                 moved < 0 ? std::nullopt : std::optional<qint64>(moved));
    }

    // Out of the encoder, with the file's zero at 10 s.
    void priming_data()
    {
        QTest::addColumn<bool>("hasZero");
        QTest::addColumn<qint64>("packetStart"); // ns before (-) or after the zero
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("delay");

        const qint64 packet = blockDuration(1024, 48000);
        QTest::newRow("the priming packet") << true << -packet << packet << true << qint64(0);
        QTest::newRow("more than half before the zero")
            << true << -(packet / 2 + 1) << packet << true << qint64(0);
        QTest::newRow("half before the zero")
            << true << -(packet / 2) << packet << false << packet / 2;
        QTest::newRow("a fraction of a sample early")
            << true << -5 * us << packet << false << 5 * us;
        QTest::newRow("on the zero") << true << qint64(0) << packet << false << qint64(0);
        QTest::newRow("after the zero") << true << packet << packet << false << qint64(0);
        QTest::newRow("no zero yet") << false << -packet << packet << false << qint64(0);
    }

    void priming()
    {
        QFETCH(bool, hasZero);
        QFETCH(qint64, packetStart);
        QFETCH(qint64, duration);
        QFETCH(bool, drop);
        QFETCH(qint64, delay);

        RecordingTiming timing(10 * s, 0);
        if (hasZero)
            timing.takePicture(10 * s);
        const RecordingTiming::Packet verdict =
            timing.outOfEncoder({10 * s + packetStart, duration});
        QCOMPARE(verdict.drop, drop);
        QCOMPARE(verdict.delay, delay);
    }

    void timecode_data()
    {
        QTest::addColumn<qint64>("timeOfDay");
        QTest::addColumn<int>("fpsN");
        QTest::addColumn<int>("fpsD");
        QTest::addColumn<QString>("expected"); // empty: no timecode

        QTest::newRow("30 on the second")
            << timeOfDay("10:00:00.000000") << 30 << 1 << "10:00:00:00";
        // Frames are rounded to the nearest: 1/60 s is the boundary.
        QTest::newRow("30 just before a frame boundary")
            << timeOfDay("10:00:00.016666") << 30 << 1 << "10:00:00:00";
        QTest::newRow("30 just after a frame boundary")
            << timeOfDay("10:00:00.016667") << 30 << 1 << "10:00:00:01";
        // Only the microseconds count.
        QTest::newRow("30 nanoseconds left out")
            << timeOfDay("10:00:00.016666", 999) << 30 << 1 << "10:00:00:00";
        QTest::newRow("30 rounds up into the next second")
            << timeOfDay("12:34:56.983334") << 30 << 1 << "12:34:57:00";
        QTest::newRow("30 last frame of a second")
            << timeOfDay("12:34:56.983333") << 30 << 1 << "12:34:56:29";
        QTest::newRow("30 wraps at midnight")
            << timeOfDay("23:59:59.990000") << 30 << 1 << "00:00:00:00";
        QTest::newRow("30 at midnight") << timeOfDay("00:00:00.000000") << 30 << 1 << "00:00:00:00";
        QTest::newRow("25 half way rounds up")
            << timeOfDay("12:00:00.500000") << 25 << 1 << "12:00:00:13";
        QTest::newRow("25 below the boundary")
            << timeOfDay("12:00:00.979999") << 25 << 1 << "12:00:00:24";
        QTest::newRow("25 into the next minute")
            << timeOfDay("12:00:59.980000") << 25 << 1 << "12:01:00:00";
        QTest::newRow("25 wraps at midnight")
            << timeOfDay("23:59:59.999999") << 25 << 1 << "00:00:00:00";
        QTest::newRow("50/2 counts as 25")
            << timeOfDay("12:00:00.500000") << 50 << 2 << "12:00:00:13";
        QTest::newRow("29.97 drop frame")
            << timeOfDay("10:00:00.500000") << 30000 << 1001 << "10:00:00;15";
        QTest::newRow("29.97 skips frames 0 and 1 of a minute")
            << timeOfDay("10:01:00.000000") << 30000 << 1001 << "10:01:00;02";
        QTest::newRow("29.97 keeps them every tenth minute")
            << timeOfDay("10:10:00.000000") << 30000 << 1001 << "10:10:00;00";
        QTest::newRow("29.97 rounds up into a skipping minute")
            << timeOfDay("10:00:59.999000") << 30000 << 1001 << "10:01:00;02";
        QTest::newRow("29.97 wraps at midnight")
            << timeOfDay("23:59:59.999000") << 30000 << 1001 << "00:00:00;00";
        QTest::newRow("59.94 skips frames 0 to 3")
            << timeOfDay("10:01:00.010000") << 60000 << 1001 << "10:01:00;04";
        QTest::newRow("23.976 does not drop")
            << timeOfDay("10:01:00.999999") << 24000 << 1001 << "10:01:01:00";
        QTest::newRow("14.985 has no timecode")
            << timeOfDay("10:00:00.000000") << 15000 << 1001 << "";
    }

    void timecode()
    {
        QFETCH(qint64, timeOfDay);
        QFETCH(int, fpsN);
        QFETCH(int, fpsD);
        QFETCH(QString, expected);

        const auto timecode = RecordingTiming::timecodeOfDay(timeOfDay, fpsN, fpsD);
        QCOMPARE(timecode ? timecode->text() : QString(), expected);
    }

    // The wall-clock instant of a running time, in the local time zone.
    void timecodeOfRunningTime_data()
    {
        QTest::addColumn<qint64>("localOffset"); // seconds ahead of UTC
        QTest::addColumn<QString>("expected");

        QTest::newRow("UTC") << qint64(0) << "23:00:00:15";
        QTest::newRow("an hour ahead, past midnight") << qint64(3600) << "00:00:00:15";
        QTest::newRow("two hours behind") << qint64(-7200) << "21:00:00:15";
    }

    void timecodeOfRunningTime()
    {
        QFETCH(qint64, localOffset);
        QFETCH(QString, expected);

        // 2023-11-14 23:00:00.5 UTC at running time 10 s.
        const qint64 wall = (19675 * 86400 + 23 * 3600) * s + 500 * ms;
        RecordingTiming timing(10 * s, wall - 10 * s);
        QCOMPARE(timing.wallClockAt(10 * s), wall);
        const auto timecode = timing.timecodeAt(10 * s, 30, 1, localOffset);
        QVERIFY(timecode);
        QCOMPARE(timecode->text(), expected);
    }

    // The constant-rate stage's counts since the file's first picture.
    void frameCounts_data()
    {
        QTest::addColumn<quint64>("now");
        QTest::addColumn<quint64>("atStart");
        QTest::addColumn<qint64>("since");

        QTest::newRow("grew") << quint64(12) << quint64(10) << qint64(2);
        QTest::newRow("unchanged") << quint64(10) << quint64(10) << qint64(0);
        QTest::newRow("none before") << quint64(7) << quint64(0) << qint64(7);
        QTest::newRow("stage reset") << quint64(3) << quint64(10) << qint64(0);
    }

    void frameCounts()
    {
        QFETCH(quint64, now);
        QFETCH(quint64, atStart);
        QFETCH(qint64, since);
        QCOMPARE(RecordingTiming::countSince(now, atStart), since);
    }
};

QTEST_APPLESS_MAIN(TestRecordingTiming)
#include "tst_recording_timing.moc"
