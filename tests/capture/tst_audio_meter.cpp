// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/audio_meter.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

// Lets unusableBlocksAreIgnored_data put a whole block into one data column.
Q_DECLARE_METATYPE(orvendel::AudioBlock)

using namespace orvendel;

namespace {

// Describes interleaved 32-bit float linear PCM; `channels` says how many consecutive samples make
// one frame. The float bytes are copied into the block's data.
AudioBlock floatBlock(const QList<float> &samples, int channels)
{
    AudioBlock block;
    block.hasFormat = true;
    block.isLinearPCM = true;
    block.isFloat = true;
    block.bitsPerChannel = 32;
    block.channelsPerFrame = channels;
    block.hasData = true;
    block.data = QByteArray(reinterpret_cast<const char *>(samples.constData()),
                            samples.size() * qsizetype(sizeof(float)));
    return block;
}

// One period lasts 48 frames, so 4800 frames hold exactly 100 periods and the RMS is amplitude /
// √2, that is −3.01 dB. Frame 12 reaches the full amplitude, giving a 0 dB peak. Every channel
// carries the same value.
QList<float> sine(int frames, int channels, float amplitude)
{
    QList<float> samples;
    for (int f = 0; f < frames; ++f) {
        const float v = amplitude * float(std::sin(2.0 * std::numbers::pi * f / 48.0));
        for (int c = 0; c < channels; ++c)
            samples.append(v);
    }
    return samples;
}

} // namespace

class TestAudioMeter : public QObject
{
    Q_OBJECT

private slots:
    // 0.5 is 20·log10(0.5) ≈ −6.02 dB. A silent block then drops the averages to the −60 dB floor,
    // while the peak held from the earlier block stays.
    void silenceGivesFloorAndKeepsPeak()
    {
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock({0.5f, 0.5f, -0.5f, -0.5f}, 2)));
        const float held = meter.highestPeaks()[0];
        QCOMPARE(held, ChannelLevel::clamped(20.0f * std::log10(0.5f)));
        QVERIFY(meter.analyse(floatBlock(QList<float>(96, 0.0f), 2)));
        QCOMPARE(meter.averages()[0], -60.0f);
        QCOMPARE(meter.averages()[1], -60.0f);
        QCOMPARE(meter.highestPeaks()[0], held);
    }

    // Every sample has magnitude 1, so both the RMS and the peak are exactly 0 dBFS.
    void fullScaleSquare()
    {
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock({1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f}, 1)));
        QCOMPARE(meter.averages()[0], 0.0f);
        QCOMPARE(meter.highestPeaks()[0], 0.0f);
    }

    void sineIsThreeDecibelsDown()
    {
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock(sine(4800, 2, 1.0f), 2)));
        QVERIFY(std::fabs(meter.averages()[0] - (-3.0103f)) < 0.01f);
        QVERIFY(std::fabs(meter.averages()[1] - (-3.0103f)) < 0.01f);
        QVERIFY(std::fabs(meter.highestPeaks()[0]) < 0.01f);
    }

    void levelsStayWithinRange()
    {
        AudioMeter meter;
        // Samples above full scale cannot push a level above 0 dBFS.
        QVERIFY(meter.analyse(floatBlock({4.0f, -4.0f}, 1)));
        // 20·log10(4) would be about +12 dB; both figures are held at 0 instead.
        QCOMPARE(meter.averages()[0], 0.0f);
        QCOMPARE(meter.highestPeaks()[0], 0.0f);
    }

    void nonFiniteSamplesAreSkippedButFramesCount()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        AudioMeter meter;
        // Four frames; two are skipped. RMS = sqrt((1 + 1) / 4) = 0.7071.
        QVERIFY(meter.analyse(floatBlock({1.0f, inf, -1.0f, nan}, 1)));
        QVERIFY(std::fabs(meter.averages()[0] - (-3.0103f)) < 0.01f);
        QCOMPARE(meter.highestPeaks()[0], 0.0f);

        // A fresh meter given only non-finite samples counts no value, so both levels sit at the
        // floor.
        AudioMeter onlyBad;
        QVERIFY(onlyBad.analyse(floatBlock({nan, -inf}, 1)));
        QCOMPARE(onlyBad.averages()[0], -60.0f);
        QCOMPARE(onlyBad.highestPeaks()[0], -60.0f);
    }

    // Held peaks are kept per channel. When the channel count changes they are rebuilt for the new
    // count, so the mono block's 0.1 gives a peak of −20 dB.
    void channelCountChangeResetsHeldPeaks()
    {
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock({1.0f, 1.0f}, 2)));
        QCOMPARE(meter.highestPeaks().size(), size_t(2));
        QCOMPARE(meter.highestPeaks()[0], 0.0f);
        // Mono, quieter: the old full-scale peak must not survive.
        QVERIFY(meter.analyse(floatBlock({0.1f, -0.1f}, 1)));
        QCOMPARE(meter.highestPeaks().size(), size_t(1));
        QCOMPARE(meter.averages().size(), size_t(1));
        QVERIFY(std::fabs(meter.highestPeaks()[0] - (-20.0f)) < 0.001f);
        // levels() follows the new channel count as well.
        QCOMPARE(meter.levels().size(), 1);
    }

    void trailingBytesAndPartialFramesAreIgnored()
    {
        AudioMeter meter;
        // Two full stereo frames, one lone sample and two stray bytes: the
        // last sample (full scale) must not count, the divisor is 2 frames.
        AudioBlock block = floatBlock({0.5f, 0.25f, 0.5f, 0.25f, 1.0f}, 2);
        block.data.append("\x01\x02", 2);
        QVERIFY(meter.analyse(block));
        // Channel 0 holds 0.5 in both frames, so its RMS and peak are both −6.02 dB. Channel 1's
        // 0.25 gives −12.04 dB.
        QVERIFY(std::fabs(meter.averages()[0] - 20.0f * std::log10(0.5f)) < 0.001f);
        QVERIFY(std::fabs(meter.highestPeaks()[0] - 20.0f * std::log10(0.5f)) < 0.001f);
        QVERIFY(std::fabs(meter.averages()[1] - 20.0f * std::log10(0.25f)) < 0.001f);
    }

    // Each row changes one field of a valid stereo block, so the rejection comes from that field
    // alone. The "empty" row keeps hasData set but has no bytes.
    void unusableBlocksAreIgnored_data()
    {
        QTest::addColumn<AudioBlock>("block");
        const AudioBlock good = floatBlock({0.5f, 0.5f}, 2);
        AudioBlock b = good;
        b.hasFormat = false;
        QTest::newRow("no format") << b;
        b = good;
        b.hasData = false;
        QTest::newRow("no data") << b;
        b = good;
        b.isLinearPCM = false;
        QTest::newRow("not PCM") << b;
        b = good;
        b.isFloat = false;
        QTest::newRow("integer") << b;
        b = good;
        b.bitsPerChannel = 16;
        QTest::newRow("16 bit") << b;
        b = good;
        b.isNonInterleaved = true;
        QTest::newRow("planar") << b;
        b = good;
        b.channelsPerFrame = 0;
        QTest::newRow("no channels") << b;
        b = floatBlock({0.5f}, 2);
        QTest::newRow("less than a frame") << b;
        b = good;
        b.data.clear();
        QTest::newRow("empty") << b;
    }
    // The meter first takes a valid mono block so it has levels to lose. A rejected block must
    // return false and leave every level, including the channel count, as it was.
    void unusableBlocksAreIgnored()
    {
        QFETCH(AudioBlock, block);
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock({0.1f}, 1)));
        const auto before = meter.levels();
        QVERIFY(!meter.analyse(block));
        QCOMPARE(meter.levels(), before);
    }

    // resetPeaks sets every held peak to the −60 floor but keeps the averages. The next block's
    // 0.1 then sets the peak to −20 dB, not the 0 dB seen before the reset.
    void resetDropsPeaksUntilTheNextBlock()
    {
        AudioMeter meter;
        QVERIFY(meter.analyse(floatBlock({1.0f, 0.5f}, 2)));
        const float average = meter.averages()[0];
        meter.resetPeaks();
        QCOMPARE(meter.highestPeaks(), std::vector<float>({-60.0f, -60.0f}));
        QCOMPARE(meter.averages()[0], average);
        QVERIFY(meter.analyse(floatBlock({0.1f, 0.1f}, 2)));
        QVERIFY(std::fabs(meter.highestPeaks()[0] - (-20.0f)) < 0.001f);
    }
};

QTEST_GUILESS_MAIN(TestAudioMeter)
#include "tst_audio_meter.moc"
