// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/test_source_marks.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace orvendel;
using namespace orvendel::testmarks;

namespace {

constexpr GstClockTime ms = GST_MSECOND;
constexpr GstClockTime frame30 = 33333333; // 1/30 s, rounded down

// Start of picture k of a source locked to the grid at 30 fps.
GstClockTime gridPicture(guint64 k)
{
    return gst_util_uint64_scale_round(k, GST_SECOND, 30);
}

} // namespace

class TestTestSourceMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    void gridShiftMovesToTheNextGridLine_data()
    {
        QTest::addColumn<quint64>("clockTime");
        QTest::addColumn<qint64>("shift"); // -1: on the grid
        QTest::newRow("whole second") << quint64(5 * GST_SECOND) << qint64(-1);
        QTest::newRow("grid line") << quint64(5 * GST_SECOND + 2 * frame30 + 1) << qint64(-1);
        QTest::newRow("a nanosecond off") << quint64(5 * GST_SECOND + frame30 - 1) << qint64(-1);
        QTest::newRow("10 ms after a second")
            << quint64(5 * GST_SECOND + 10 * ms) << qint64(frame30 - 10 * ms);
        QTest::newRow("2 us after a line")
            << quint64(5 * GST_SECOND + 2000) << qint64(frame30 - 2000);
        QTest::newRow("5 ms before a second") << quint64(5 * GST_SECOND - 5 * ms) << qint64(5 * ms);
    }
    void gridShiftMovesToTheNextGridLine()
    {
        QFETCH(quint64, clockTime);
        QFETCH(qint64, shift);
        const auto result = gridShift(clockTime, 30, 1);
        if (shift < 0) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QVERIFY2(std::llabs(qint64(*result) - shift) <= 1,
                     qPrintable(QString::number(*result)));
            QVERIFY(!gridShift(clockTime + *result, 30, 1));
        }
    }

    // Exactly one flash per second, whatever the pictures' phase; on the
    // grid it is the picture that starts at the second.
    void oneFlashPerSecond_data()
    {
        QTest::addColumn<qint64>("phase");
        QTest::newRow("on the grid") << qint64(0);
        QTest::newRow("7 ms late") << qint64(7 * ms);
        QTest::newRow("16 ms late") << qint64(16 * ms);
        QTest::newRow("17 ms late") << qint64(17 * ms);
        QTest::newRow("30 ms late") << qint64(30 * ms);
    }
    void oneFlashPerSecond()
    {
        QFETCH(qint64, phase);
        std::vector<GstClockTime> flashes;
        for (guint64 k = 0; k < 3 * 30; ++k) {
            const GstClockTime t = 100 * GST_SECOND + gridPicture(k) + GstClockTime(phase);
            if (isFlash(t, 30, 1))
                flashes.push_back(t);
        }
        QCOMPARE(flashes.size(), size_t(3));
        for (GstClockTime t : flashes) {
            const GstClockTime sinceSecond = t % GST_SECOND;
            const GstClockTime distance = std::min(sinceSecond, GST_SECOND - sinceSecond);
            QVERIFY2(distance <= frame30 / 2 + 1, qPrintable(QString::number(distance)));
        }
        if (phase == 0)
            QCOMPARE(flashes.front(), 100 * GST_SECOND);
    }

    void paintWhiteFillsEveryPlane_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<int>>("planeValues");
        QTest::newRow("I420") << int(GST_VIDEO_FORMAT_I420) << QList<int>{235, 128, 128};
        QTest::newRow("NV12") << int(GST_VIDEO_FORMAT_NV12) << QList<int>{235, 128};
        QTest::newRow("BGRx") << int(GST_VIDEO_FORMAT_BGRx) << QList<int>{255};
        QTest::newRow("GRAY8") << int(GST_VIDEO_FORMAT_GRAY8) << QList<int>{255};
    }
    void paintWhiteFillsEveryPlane()
    {
        QFETCH(int, format);
        QFETCH(QList<int>, planeValues);
        GstVideoInfo info;
        QVERIFY(gst_video_info_set_format(&info, GstVideoFormat(format), 64, 36));
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
        gst_buffer_memset(buffer, 0, 7, info.size);
        GstVideoFrame frame;
        QVERIFY(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE));
        QVERIFY(paintWhite(frame));
        QCOMPARE(int(GST_VIDEO_FRAME_N_PLANES(&frame)), planeValues.size());
        for (int p = 0; p < planeValues.size(); ++p) {
            const auto *data = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
            const int rows =
                p == 0 ? 36
                       : (format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_NV12 ? 18
                                                                                             : 36);
            for (int i = 0; i < stride * rows; ++i)
                QCOMPARE(int(data[i]), planeValues[p]);
        }
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
    }

    // The beep replaces the tone for its duration from each whole second,
    // starting at phase zero there; everything else is left alone.
    void beepStartsAtTheSecond()
    {
        constexpr int rate = 48000;
        constexpr int channels = 2;
        // Half a second of "tone" from 200 ms before second 42.
        const GstClockTime start = 42 * GST_SECOND - 200 * ms;
        std::vector<float> samples(size_t(rate / 2 * channels), 0.25f);
        writeBeep(samples.data(), samples.size() / channels, channels, rate, start);
        const size_t atSecond = size_t(rate / 5); // 200 ms in
        const size_t beepEnd = atSecond + size_t(rate / 10);
        for (size_t i = 0; i < samples.size() / channels; ++i) {
            const float left = samples[i * channels];
            QCOMPARE(samples[i * channels + 1], left);
            if (i < atSecond || i >= beepEnd) {
                QCOMPARE(left, 0.25f);
            } else {
                const double t = double(i - atSecond) / rate;
                QVERIFY(std::abs(left - beepLevel * std::sin(2 * std::numbers::pi * beepFrequency *
                                                             t)) < 1e-4);
            }
        }
        QCOMPARE(samples[atSecond * channels], 0.0f);
    }

    // A buffer that starts inside a beep continues its cycle.
    void beepContinuesAcrossBuffers()
    {
        constexpr int rate = 48000;
        std::vector<float> whole(960, 0.0f), first(480, 0.0f), second(480, 0.0f);
        const GstClockTime start = 7 * GST_SECOND;
        writeBeep(whole.data(), whole.size(), 1, rate, start);
        writeBeep(first.data(), first.size(), 1, rate, start);
        writeBeep(second.data(), second.size(), 1, rate, start + 10 * ms);
        for (size_t i = 0; i < 480; ++i) {
            QCOMPARE(first[i], whole[i]);
            QCOMPARE(second[i], whole[480 + i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestTestSourceMarks)
#include "tst_test_source_marks.moc"
