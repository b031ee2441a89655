// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The recording branch's timing, driven with chosen timestamps: GstHarness
// pushes pictures and sound into the capture's tees, and probes at the
// converters behind the branch's own probes see what goes on to the encoders.
#include "capture/gst_tee_links.h"
#include "encoding/encoder_settings.h"
#include "media/gst_handles.h"
#include "recording/gst_recording_branch.h"

#include <gst/check/gstharness.h>

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orvendel;

namespace {

constexpr GstClockTime ms = GST_MSECOND;
constexpr int audioRate = 48000;
constexpr int audioBlock = 1024; // samples per block, mono F32

struct HarnessTraits
{
    static void unref(GstHarness *h) { gst_harness_teardown(h); }
};
using HarnessPtr = GstHandle<GstHarness, HarnessTraits>;

// What passes one pad: each buffer's time stamp and size.
struct Seen
{
    std::mutex mutex;
    QList<qint64> pts;
    QList<qint64> sizes;

    static GstPadProbeReturn note(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *seen = static_cast<Seen *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard lock(seen->mutex);
        seen->pts << qint64(GST_BUFFER_PTS(buffer));
        seen->sizes << qint64(gst_buffer_get_size(buffer));
        return GST_PAD_PROBE_OK;
    }
    qsizetype count()
    {
        std::lock_guard lock(mutex);
        return pts.size();
    }
};

void watch(GstElement *pipeline, const char *name, Seen *seen)
{
    GstElementPtr element(gst_bin_get_by_name(GST_BIN(pipeline), name));
    QVERIFY(element);
    GstPadPtr pad(gst_element_get_static_pad(element.get(), "sink"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Seen::note, seen, nullptr);
}

GstBuffer *videoBuffer(GstClockTime pts)
{
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, 64 * 48 * 3 / 2, nullptr);
    gst_buffer_memset(buffer, 0, 0x80, 64 * 48 * 3 / 2);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = 33 * ms;
    return buffer;
}

GstBuffer *audioBuffer(GstClockTime pts)
{
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, audioBlock * sizeof(float), nullptr);
    gst_buffer_memset(buffer, 0, 0, audioBlock * sizeof(float));
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(audioBlock, GST_SECOND, audioRate);
    return buffer;
}

// A running pipeline with the capture's two tees fed by harnesses, and a
// branch writing a file from them. runningNow: the pipeline's running time
// when it starts (0: as GStreamer sets it), so that the pictures pushed
// can be stamped near it, as a live source's are.
struct BranchRig
{
    QTemporaryDir dir;
    GstElementPtr pipeline;
    HarnessPtr video;
    HarnessPtr audio;
    GstTeeLinks links;
    std::unique_ptr<GstRecordingBranch> branch;

    void build(GstRecordingBranch::Setup setup, GstRecordingBranch::Events events,
               GstClockTime runningNow = 0)
    {
        pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("timing"))));
        GstElement *videoTee = gst_element_factory_make("tee", "video-tee");
        GstElement *audioTee = gst_element_factory_make("tee", "audio-tee");
        QVERIFY(videoTee && audioTee);
        gst_bin_add_many(GST_BIN(pipeline.get()), videoTee, audioTee, nullptr);
        g_object_set(videoTee, "allow-not-linked", TRUE, nullptr);
        g_object_set(audioTee, "allow-not-linked", TRUE, nullptr);
        video.reset(gst_harness_new_with_element(videoTee, "sink", nullptr));
        audio.reset(gst_harness_new_with_element(audioTee, "sink", nullptr));
        gst_harness_set_src_caps_str(
            video.get(), "video/x-raw, format=I420, width=64, height=48, framerate=30/1");
        gst_harness_set_src_caps_str(
            audio.get(), "audio/x-raw, format=F32LE, layout=interleaved, rate=48000, channels=1");
        if (runningNow > 0) {
            GstHandle<GstClock> clock(gst_system_clock_obtain());
            gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock.get());
            gst_element_set_start_time(pipeline.get(), GST_CLOCK_TIME_NONE);
            gst_element_set_base_time(pipeline.get(), gst_clock_get_time(clock.get()) - runningNow);
        }
        QCOMPARE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
                 GST_STATE_CHANGE_SUCCESS);

        setup.pipeline = GstElementPtr::ref(pipeline.get());
        setup.videoTee = GstElementPtr::ref(videoTee);
        setup.audioTee = GstElementPtr::ref(audioTee);
        EncoderSettings encoder;
        encoder.factory = QStringLiteral("x264enc");
        encoder.speedPreset = QStringLiteral("ultrafast");
        encoder.threads = 1;
        encoder.bitrateKbps = 500;
        encoder.keyIntMax = 30;
        setup.videoEncoder = makeH264Encoder(encoder);
        QVERIFY(setup.videoEncoder);
        auto made = GstRecordingBranch::create(dir.filePath(QStringLiteral("t.mov")), setup,
                                               std::move(events));
        QVERIFY2(made, qPrintable(made ? QString() : made.failure().message));
        branch = std::move(made.value());
        QVERIFY(branch->attach());
        // Linked as the session links it.
        for (const GstRecordingBranch::Input &input : branch->inputs())
            links.add(input.tee, input.pad);
        QVERIFY(links.link());
    }

    // A stop, an end and a removal, as the session makes them.
    void stop()
    {
        if (branch->requestStop())
            end();
    }
    void end()
    {
        if (branch->endNow())
            links.end();
    }
    void detach()
    {
        branch->letGo();
        links.unlink();
        branch->remove();
    }

    void pushPictures(const QList<qint64> &times)
    {
        for (qint64 t : times)
            QCOMPARE(gst_harness_push(video.get(), videoBuffer(GstClockTime(t) * ms)), GST_FLOW_OK);
    }
    void pushSound(const QList<qint64> &times)
    {
        for (qint64 t : times)
            gst_harness_push(audio.get(), audioBuffer(GstClockTime(t) * ms));
    }
    GstClockTime runningTime() const
    {
        GstHandle<GstClock> clock(gst_element_get_clock(pipeline.get()));
        return clock ? gst_clock_get_time(clock.get()) - gst_element_get_base_time(pipeline.get())
                     : 0;
    }

    ~BranchRig()
    {
        if (branch)
            detach();
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

// Every frame from t to before end, in milliseconds (30 fps, rounded).
QList<qint64> frames(qint64 from, qint64 to)
{
    QList<qint64> times;
    for (qint64 n = 0; from + n * 1000 / 30 < to; ++n)
        times << from + n * 1000 / 30;
    return times;
}

// The time stamp of block n of a sound that starts at from (in ns), to the
// nanosecond, as a live source stamps it.
GstClockTime block(GstClockTime from, qint64 n)
{
    return from + gst_util_uint64_scale(guint64(n * audioBlock), GST_SECOND, audioRate);
}

} // namespace

class TestRecordingBranchTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Times in milliseconds of running time; the file starts at 10 s.
    void timing_data()
    {
        QTest::addColumn<QList<qint64>>("pictures"); // -1: the format changes here
        QTest::addColumn<QList<qint64>>("sound");
        QTest::addColumn<QList<qint64>>("picturesKept");
        QTest::addColumn<qint64>("firstSoundAt");      // in microseconds
        QTest::addColumn<qint64>("firstSoundSamples"); // in that first block
        QTest::addColumn<bool>("formatChanged");

        // 5 ms of the block at 9995 ms are before the first picture: 240 samples cut.
        QTest::newRow("picture on the start")
            << QList<qint64>{9967, 10000, 10033} << QList<qint64>{9970, 9995}
            << QList<qint64>{10000, 10033} << qint64(10000000) << qint64(audioBlock - 240) << false;
        // The first picture at or after the start sets the file's zero.
        QTest::newRow("picture after the start")
            << QList<qint64>{9990, 10010, 10043} << QList<qint64>{9995}
            << QList<qint64>{10010, 10043} << qint64(10010000) << qint64(audioBlock - 720) << false;
        QTest::newRow("sound wholly after the picture")
            << QList<qint64>{10000} << QList<qint64>{10020} << QList<qint64>{10000}
            << qint64(10020000) << qint64(audioBlock) << false;
        // The file ends at a format change: nothing after it is written.
        // Enough sound for the AAC encoder to give packets, so that the
        // muxer (not live here) takes the pictures and the change gets
        // through.
        QTest::newRow("format change mid-file")
            << QList<qint64>{10000, 10033, -1, 10066, 10100}
            << QList<qint64>{10000, 10021, 10043, 10064, 10085, 10107, 10128}
            << QList<qint64>{10000, 10033} << qint64(10000000) << qint64(audioBlock) << true;
        // No picture comes: after eight seconds the sound goes on from the
        // start time without one.
        QList<qint64> eightSeconds;
        for (qint64 t = 9995; t <= 9995 + 8000; t += 100)
            eightSeconds << t;
        QTest::newRow("no picture within eight seconds")
            << QList<qint64>{} << eightSeconds << QList<qint64>{} << qint64(10000000)
            << qint64(audioBlock - 240) << false;
    }

    void timing()
    {
        QFETCH(QList<qint64>, pictures);
        QFETCH(QList<qint64>, sound);
        QFETCH(QList<qint64>, picturesKept);
        QFETCH(qint64, firstSoundAt);
        QFETCH(qint64, firstSoundSamples);
        QFETCH(bool, formatChanged);

        GstRecordingBranch::Setup setup;
        setup.startRunningTime = 10 * GST_SECOND;
        std::atomic<int> changes{0};
        GstRecordingBranch::Events events;
        events.formatChanged = [&changes] {
            ++changes;
        };
        Seen pictureSeen, soundSeen; // outlive the branch whose pads they watch
        BranchRig rig;
        rig.build(setup, std::move(events));
        if (QTest::currentTestFailed())
            return;
        GstElement *pipeline = rig.pipeline.get();
        GstHarness *video = rig.video.get();
        GstRecordingBranch *branch = rig.branch.get();
        watch(pipeline, "video-convert", &pictureSeen);
        watch(pipeline, "audio-convert", &soundSeen);

        // Pictures up to a format change, then the sound; what follows the
        // change goes in only once both have passed, since sound that comes
        // after a change is left out of the file by design.
        const qsizetype change = pictures.indexOf(-1);
        const QList<qint64> before = change < 0 ? pictures : pictures.first(change);
        rig.pushPictures(before);
        // The sound waits for the first picture to reach the muxer.
        rig.pushSound(sound);

        // Waits on the branch's queues, not on a clock: the sound may wait
        // up to eight seconds for a picture the encoder holds back.
        QTRY_COMPARE_WITH_TIMEOUT(pictureSeen.count(), picturesKept.size(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(soundSeen.count() >= 1, 15000);
        if (change >= 0) {
            gst_harness_set_src_caps_str(
                video, "video/x-raw, format=I420, width=32, height=24, framerate=30/1");
            rig.pushPictures(pictures.sliced(change + 1));
            QTRY_COMPARE_WITH_TIMEOUT(changes.load(), 1, 15000);
        }
        rig.stop();
        rig.detach();
        gst_element_set_state(pipeline, GST_STATE_NULL);

        QList<qint64> kept;
        for (qint64 pts : pictureSeen.pts)
            kept << pts / qint64(ms);
        QCOMPARE(kept, picturesKept);
        QCOMPARE(soundSeen.pts.first() / 1000, firstSoundAt);
        QCOMPARE(soundSeen.sizes.first() / qint64(sizeof(float)), firstSoundSamples);
        QCOMPARE(changes.load(), formatChanged ? 1 : 0);
        QCOMPARE(branch->formatChangedMidFile(), formatChanged);
    }

    // A file of a set length (one second from its first picture at 10 s)
    // stopped late, as a take of so many seconds is: the stop waits for the
    // pictures and sound up to the end, which are still on their way, and
    // the file holds exactly 30 pictures and 48000 samples. The pipeline's
    // running time is 9 s as the branch is linked, and past the end
    // when it is stopped.
    void setLengthStoppedLate_data()
    {
        QTest::addColumn<bool>("pastEndComes"); // false: the source stalls

        QTest::newRow("the rest comes") << true;
        // The wait gives up after a few seconds and the file ends with what
        // came.
        QTest::newRow("the source stalls") << false;
    }

    void setLengthStoppedLate()
    {
        QFETCH(bool, pastEndComes);

        GstRecordingBranch::Setup setup;
        setup.startRunningTime = 10 * GST_SECOND;
        setup.length = GST_SECOND;
        std::atomic<int> due{0};
        GstRecordingBranch::Events events;
        events.endDue = [&due] {
            ++due;
        };
        Seen pictureSeen, soundSeen; // outlive the branch whose pads they watch
        BranchRig rig;
        rig.build(setup, std::move(events), 9 * GST_SECOND);
        if (QTest::currentTestFailed())
            return;
        watch(rig.pipeline.get(), "video-convert", &pictureSeen);
        watch(rig.pipeline.get(), "audio-convert", &soundSeen);

        // Everything but the last frame and the last blocks of sound; the
        // stop comes once the pipeline's running time is past the end.
        const GstClockTime start = 10 * GST_SECOND;
        rig.pushPictures(frames(10000, 10950));
        qint64 n = 0;
        for (; block(start, n) < 10950 * ms; ++n)
            gst_harness_push(rig.audio.get(), audioBuffer(block(start, n)));
        const qint64 blocksBefore = n;
        QTRY_VERIFY_WITH_TIMEOUT(rig.runningTime() > 11100 * ms, 5000);
        rig.stop();
        QVERIFY(rig.branch->stopRequested());
        QTest::qWait(200);
        QCOMPARE(due.load(), 0);

        if (pastEndComes) {
            rig.pushPictures(frames(10000, 11500).mid(29)); // 10966, 11000, ...
            for (; block(start, n) < 11500 * ms; ++n)
                gst_harness_push(rig.audio.get(), audioBuffer(block(start, n)));
            QTRY_COMPARE_WITH_TIMEOUT(due.load(), 1, 5000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(due.load(), 1, 8000);
        }
        // The session ends the file when told; what the branch let through
        // then reaches the converters (the muxer here is not live and holds
        // pictures until the end of the stream).
        rig.end();
        const qint64 samplesKept = pastEndComes ? qint64(audioRate) : blocksBefore * audioBlock;
        const auto samplesSeen = [&soundSeen] {
            std::lock_guard lock(soundSeen.mutex);
            qint64 samples = 0;
            for (qint64 size : soundSeen.sizes)
                samples += size / qint64(sizeof(float));
            return samples;
        };
        QTRY_COMPARE_WITH_TIMEOUT(pictureSeen.count(), pastEndComes ? 30 : 29, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(samplesSeen(), samplesKept, 10000);
        QTest::qWait(200); // nothing more comes
        rig.detach();
        QCOMPARE(pictureSeen.count(), pastEndComes ? 30 : 29);
        QCOMPARE(pictureSeen.pts.last() / qint64(ms), pastEndComes ? 10966 : 10933);
        QCOMPARE(samplesSeen(), samplesKept);
        // The file's length is its set length, whatever came.
        QCOMPARE(rig.branch->summary().framesExpected, qint64(30));
        QCOMPARE(due.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecordingBranchTiming)
#include "tst_recording_branch_timing.moc"
