// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A test camera behind a pipeline that cannot keep up behaves like a real
// camera: it skips the pictures it cannot hand over, counts them, and what
// it delivers is always the picture of now, never the past delivered late.
#include "devices/gst_capture_device.h"
#include "devices/test_source_marks.h"
#include "devices/test_sources.h"
#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QtTest>

#include <mutex>

using namespace orvendel;

namespace {

constexpr GstClockTime frame = GST_SECOND / 30;

// Each delivered picture: its clock time (base time plus running time) and
// how far the clock was past it when it arrived.
struct Delivered
{
    std::mutex mutex;
    QList<GstClockTime> clockTimes;
    QList<GstClockTimeDiff> lateness;

    static GstPadProbeReturn note(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        auto *seen = static_cast<Delivered *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstElementPtr element(gst_pad_get_parent_element(pad));
        GstHandle<GstClock> clock(gst_element_get_clock(element.get()));
        if (!clock || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        // The camera's segment starts at zero: running time is the PTS.
        const GstClockTime at = gst_element_get_base_time(element.get()) + GST_BUFFER_PTS(buffer);
        const GstClockTime now = gst_clock_get_time(clock.get());
        std::lock_guard lock(seen->mutex);
        seen->clockTimes.append(at);
        seen->lateness.append(GstClockTimeDiff(now) - GstClockTimeDiff(at));
        return GST_PAD_PROBE_OK;
    }
};

} // namespace

class TestTestCameraPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Two seconds of one camera at 640 x 360, 30 fps, into a sink that
    // takes sinkMs per picture.
    void deliversNowOrNothing_data()
    {
        QTest::addColumn<int>("sinkMs");
        QTest::addColumn<int>("minSkipped");
        QTest::addColumn<int>("maxSkipped");
        QTest::newRow("keeps up") << 0 << 0 << 0;
        // Ten pictures a second get through; about twenty are skipped.
        QTest::newRow("a sink at 100 ms a picture") << 100 << 30 << 50;
    }
    void deliversNowOrNothing()
    {
        QFETCH(int, sinkMs);
        QFETCH(int, minSkipped);
        QFETCH(int, maxSkipped);

        GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("pace"))));
        auto device = std::dynamic_pointer_cast<const GstCaptureDevice>(testCameras().first());
        QVERIFY(device);
        Result<GstElementPtr> camera = device->createElement();
        QVERIFY(camera);
        GstElementPtr caps = makeCapsFilter(QStringLiteral(
            "video/x-raw, width=(int)640, height=(int)360, framerate=(fraction)30/1"));
        GstElementPtr slow = makeElement("identity");
        GstElementPtr sink = makeElement("fakesink");
        g_object_set(slow.get(), "sleep-time", guint(sinkMs * 1000), nullptr);
        g_object_set(sink.get(), "sync", FALSE, nullptr);
        QVERIFY(addToBin(GST_BIN(pipeline.get()),
                         {camera.value().get(), caps.get(), slow.get(), sink.get()}));
        QVERIFY(linkChain({camera.value().get(), caps.get(), slow.get(), sink.get()}));

        Delivered delivered;
        GstPadPtr in(gst_element_get_static_pad(caps.get(), "sink"));
        gst_pad_add_probe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, &Delivered::note, &delivered,
                          nullptr);
        QCOMPARE_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
                    GST_STATE_CHANGE_FAILURE);
        QTest::qWait(2000);
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);

        GstElementPtr pattern(gst_bin_get_by_name(GST_BIN(camera.value().get()), "pattern"));
        const auto skipped = int(testmarks::picturesSkipped(pattern.get()));
        QVERIFY2(skipped >= minSkipped && skipped <= maxSkipped,
                 qPrintable(QString::number(skipped)));

        std::lock_guard lock(delivered.mutex);
        QVERIFY(delivered.clockTimes.size() > 10);
        // Never the past delivered late: every picture arrives within one
        // picture of its time (plus scheduling slack on a busy machine).
        for (GstClockTimeDiff late : delivered.lateness)
            QVERIFY2(late < GstClockTimeDiff(frame + 20 * GST_MSECOND),
                     qPrintable(QStringLiteral("%1 ms late").arg(late / GST_MSECOND)));
        // Every picture on the grid, later ones after earlier ones, and
        // the skipped ones show as the gaps between them.
        qint64 gaps = 0;
        for (qsizetype i = 1; i < delivered.clockTimes.size(); ++i) {
            const GstClockTime step = delivered.clockTimes[i] - delivered.clockTimes[i - 1];
            const qint64 pictures = qint64((step + frame / 2) / frame);
            QVERIFY(pictures >= 1);
            QVERIFY(testmarks::gridShift(delivered.clockTimes[i], 30, 1) == std::nullopt);
            gaps += pictures - 1;
        }
        QVERIFY2(qAbs(gaps - skipped) <= 1,
                 qPrintable(QStringLiteral("gaps %1, skipped %2").arg(gaps).arg(skipped)));
    }
};

QTEST_GUILESS_MAIN(TestTestCameraPace)
#include "tst_test_camera_pace.moc"
