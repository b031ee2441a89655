// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A camera described by a listing, run in real pipelines: it delivers what
// the listing offers, in the format the pipeline asks, and refuses the rest
// as a device does; the command line lists it by name.
#include "devices/described_camera.h"
#include "devices/gst_capture_device.h"
#include "devices/test_sources.h"
#include "media/gst_handles.h"
#include "support/scene_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace orvendel;

namespace {

// Builds a path inside the listings directory that is fixed at build time.
QString listingPath(const char *name)
{
    return QStringLiteral(ORVENDEL_CAMERA_LISTINGS "/") + QString::fromLatin1(name);
}

QString orvendelProgram()
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

// Outcome of one runCamera call. When linked is false, the run stopped before the pipeline was set
// playing.
struct Run
{
    bool linked = false;     // the camera linked to what was asked of it
    bool negotiated = false; // pictures came
    QString caps;            // as they left the camera
    // True only when at least one picture came and every picture began with the JPEG
    // start-of-image bytes.
    bool jpegPictures = false;
    // Counts buffers that reach the sink, whether they were decoded or not.
    int decoded = 0;
    QString error;
};

// source ! capsfilter(wanted) ! [jpegdec] ! fakesink, for about half a
// second of pictures or until an error.
Run runCamera(const CaptureDevicePtr &device, const QString &wanted, bool decode,
              bool checkLink = true)
{
    // createElement and capabilities are only on GstCaptureDevice, so every device passed in must
    // be one.
    auto camera = std::dynamic_pointer_cast<const GstCaptureDevice>(device);
    Run run;
    Result<GstElementPtr> made = camera->createElement();
    if (!made) {
        run.error = made.failure().message;
        return run;
    }
    // The ref_sink claims the new pipeline's floating reference, so the GstElementPtr owns it.
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement *source = made.value().get();
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstCapsPtr caps(gst_caps_from_string(wanted.toUtf8().constData()));
    g_object_set(filter, "caps", caps.get(), nullptr);
    GstElement *decoder = decode ? gst_element_factory_make("jpegdec", nullptr) : nullptr;
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, filter, sink, nullptr);
    // Linking checks the caps: a device refuses an unlisted format here already.
    if (checkLink) {
        run.linked = gst_element_link(source, filter);
    } else {
        GstPadPtr from(gst_element_get_static_pad(source, "src"));
        GstPadPtr to(gst_element_get_static_pad(filter, "sink"));
        run.linked =
            gst_pad_link_full(from.get(), to.get(), GST_PAD_LINK_CHECK_NOTHING) == GST_PAD_LINK_OK;
    }
    // The filter-to-sink side is linked even when the source link failed; its result is not
    // checked.
    if (decoder) {
        gst_bin_add(GST_BIN(pipeline.get()), decoder);
        gst_element_link_many(filter, decoder, sink, nullptr);
    } else {
        gst_element_link(filter, sink);
    }
    // Returning here drops the pipeline without ever starting it.
    if (!run.linked)
        return run;

    // The probes run on streaming threads and the loop below reads from the test thread, hence
    // atomics. jpeg starts true and only ever turns false.
    struct Seen
    {
        std::atomic<int> pictures{0};
        std::atomic<bool> jpeg{true};
        std::atomic<int> decoded{0};
    } seen;
    // Sits after the capsfilter and before any decoder, so it sees pictures as they leave the
    // camera.
    GstPadPtr out(gst_element_get_static_pad(filter, "src"));
    gst_pad_add_probe(
        out.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            auto *s = static_cast<Seen *>(data);
            GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            guint8 start[2] = {0, 0};
            // A buffer shorter than two bytes also counts as not JPEG.
            if (gst_buffer_extract(buffer, 0, start, 2) != 2 || start[0] != 0xFF ||
                start[1] != 0xD8)
                s->jpeg = false;
            ++s->pictures;
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    // Counts buffers reaching the sink, which come after the decoder when one is present.
    GstPadPtr in(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(
        in.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            ++static_cast<Seen *>(data)->decoded;
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    QElapsedTimer timer;
    timer.start();
    // Plays for up to 5 s or until 8 buffers reach the sink, polling the bus for errors only, 50
    // ms at a time. At 30 fps, 8 pictures take about 0.27 s.
    while (timer.elapsed() < 5000 && seen.decoded < 8) {
        GstMessagePtr message(
            gst_bus_timed_pop_filtered(bus.get(), 50 * GST_MSECOND, GST_MESSAGE_ERROR));
        if (message) {
            GError *raw = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message.get(), &raw, &debug);
            GErrorPtr error(raw);
            GCharPtr details(debug);
            // Joins the error text and its debug details; refusesWhatIsNotListed looks for
            // "not-negotiated" in this string.
            run.error = QString::fromUtf8(error->message) + QStringLiteral(" / ") +
                        QString::fromUtf8(details.get());
            break;
        }
    }
    // The caps are read while the pipeline is still playing, before it is set back to NULL.
    GstCapsPtr current(gst_pad_get_current_caps(out.get()));
    if (current) {
        GCharPtr text(gst_caps_to_string(current.get()));
        run.caps = QString::fromUtf8(text.get());
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // "Negotiated" here means at least one picture passed the capsfilter.
    run.negotiated = seen.pictures > 0;
    run.jpegPictures = seen.pictures > 0 && seen.jpeg;
    run.decoded = seen.decoded;
    return run;
}

// Returns nullptr when the listing cannot be read, so the tests' QVERIFY on the camera catches
// that.
CaptureDevicePtr ms2109()
{
    Result<CaptureDevicePtr> camera =
        describedCamera(listingPath("ms2109-usb-hdmi-capture.v4l2.txt"));
    return camera ? camera.value() : nullptr;
}

} // namespace

class TestDescribedCamera : public QObject
{
    Q_OBJECT

private slots:
    // GStreamer must be initialised before any element or caps is made.
    void initTestCase() { gst_init(nullptr, nullptr); }

    void isTheListingsCamera()
    {
        const CaptureDevicePtr camera = ms2109();
        QVERIFY(camera);
        QCOMPARE(camera->uniqueID(), QStringLiteral("test:listing-ms2109-usb-hdmi-capture"));
        QCOMPARE(camera->localizedName(), QStringLiteral("Cheap USB HDMI capture dongle"));
        auto gst = std::dynamic_pointer_cast<const GstCaptureDevice>(camera);
        GstCapsPtr caps = gst->capabilities();
        // The listing yields 22 caps structures.
        QCOMPARE(int(gst_caps_get_size(caps.get())), 22);
    }

    // A listed MJPEG mode: JPEG pictures at that size and rate, which a
    // JPEG decoder takes, as from the dongle itself.
    void deliversListedMjpeg()
    {
        const Run run = runCamera(
            ms2109(), QStringLiteral("image/jpeg, width=1920, height=1080, framerate=30/1"), true);
        QVERIFY2(run.negotiated, qPrintable(run.error));
        QVERIFY(run.jpegPictures);
        QVERIFY2(run.caps.startsWith(QLatin1String("image/jpeg")), qPrintable(run.caps));
        QVERIFY2(run.caps.contains(QLatin1String("width=(int)1920")) &&
                     run.caps.contains(QLatin1String("height=(int)1080")) &&
                     run.caps.contains(QLatin1String("framerate=(fraction)30/1")),
                 qPrintable(run.caps));
        // Eight decoded pictures show that jpegdec accepted what the camera sent, and that the
        // loop ended on the count, not on the 5 s limit.
        QVERIFY(run.decoded >= 8);
    }

    // Each kind of listed mode, in the format itself, not a conversion the
    // pipeline would not get from the device.
    void deliversListedFormats_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("wanted");
        // These strings are matched against caps as gst_caps_to_string writes them, with type
        // annotations such as (int).
        QTest::addColumn<QStringList>("delivered"); // parts of the caps sent

        QTest::newRow("MS2109 YUYV at 720x480")
            << "ms2109-usb-hdmi-capture.v4l2.txt"
            << "video/x-raw, width=720, height=480, framerate=30/1"
            << QStringList{"video/x-raw", "format=(string)YUY2", "width=(int)720",
                           "framerate=(fraction)30/1"};
        // The Cam Link has only one mode, so a bare NV12 request still comes out as 1920x1080 at
        // 25 fps.
        QTest::newRow("Cam Link NV12 at its one mode")
            << "elgato-camlink4k-1080p25.v4l2.txt"
            << "video/x-raw, format=NV12"
            << QStringList{"format=(string)NV12", "width=(int)1920", "height=(int)1080",
                           "framerate=(fraction)25/1"};
        QTest::newRow("Surface IR node: grey")
            << "surface-laptop3-ir.v4l2.txt"
            << "video/x-raw"
            << QStringList{"format=(string)GRAY8", "width=(int)480", "framerate=(fraction)60/1"};
        QTest::newRow("C920 H.264 node")
            << "logitech-c920.v4l2.txt"
            << "video/x-h264, width=640, height=480"
            << QStringList{"video/x-h264", "stream-format=(string)byte-stream", "width=(int)640",
                           "framerate=(fraction)30/1"};
        QTest::newRow("BRIO MJPEG at 7.5 fps")
            << "logitech-brio.gst-device-monitor.txt"
            << "image/jpeg, width=640, height=480, framerate=15/2"
            << QStringList{"image/jpeg", "width=(int)640", "framerate=(fraction)15/2"};
    }

    void deliversListedFormats()
    {
        QFETCH(QString, listing);
        QFETCH(QString, wanted);
        QFETCH(QStringList, delivered);
        Result<CaptureDevicePtr> camera = describedCamera(listingPath(listing.toLatin1()));
        QVERIFY(camera);
        // No decoder: raw and H.264 pictures are only checked by their caps.
        const Run run = runCamera(camera.value(), wanted, false);
        QVERIFY2(run.negotiated, qPrintable(run.error));
        for (const QString &part : delivered)
            QVERIFY2(run.caps.contains(part), qPrintable(run.caps));
    }

    // What the listing does not offer is refused as by the device: the link
    // fails, or when linked without checking, the stream does not start.
    void refusesWhatIsNotListed_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::newRow("size not listed") << "image/jpeg, width=1366, height=768";
        QTest::newRow("rate not listed at that size")
            << "image/jpeg, width=1920, height=1080, framerate=60/1";
        QTest::newRow("raw at a rate only MJPEG has")
            << "video/x-raw, width=1920, height=1080, framerate=30/1";
    }

    void refusesWhatIsNotListed()
    {
        QFETCH(QString, wanted);
        // Checked linking of a format the listing lacks must fail before any picture flows.
        const Run run = runCamera(ms2109(), wanted, false);
        QVERIFY(!run.linked);
        QVERIFY(!run.negotiated);
        // Forcing the link must still fail, at negotiation, with an error on the bus.
        const Run unchecked = runCamera(ms2109(), wanted, false, false);
        QVERIFY(unchecked.linked);
        QVERIFY(!unchecked.negotiated);
        QVERIFY2(unchecked.error.contains(QLatin1String("not-negotiated")),
                 qPrintable(unchecked.error));
    }

    // The MJPEG test cameras send JPEG pictures at their sizes.
    void mjpegTestCameraSendsJpeg()
    {
        // Takes the second MJPEG test camera and asks it for 1280x720 at 30 fps.
        const CaptureDevicePtr camera = testCameras(TestCameraFormat::mjpeg).at(1);
        const Run run = runCamera(
            camera, QStringLiteral("image/jpeg, width=1280, height=720, framerate=30/1"), true);
        QVERIFY2(run.negotiated, qPrintable(run.error));
        QVERIFY(run.jpegPictures);
        QVERIFY(run.decoded >= 8);
    }

    void commandLineListsItByName()
    {
        QProcess sources;
        sources.start(orvendelProgram(),
                      {QStringLiteral("sources"), QStringLiteral("--test-camera"),
                       listingPath("logitech-brio.gst-device-monitor.txt"),
                       QStringLiteral("--test-camera"),
                       listingPath("surface-laptop3-ir.v4l2.txt")});
        QVERIFY(sources.waitForFinished(20000));
        const QString out = QString::fromUtf8(sources.readAllStandardOutput());
        QCOMPARE(sources.exitCode(), 0);
        // One output line per source, with kind, unique ID and name separated by tabs.
        QVERIFY2(out.contains(QLatin1String("camera\ttest:listing-logitech-brio\tLogitech BRIO")),
                 qPrintable(out));
        // An infrared node is left out, as a real one is.
        QVERIFY2(!out.contains(QLatin1String("test:listing-surface-laptop3-ir")), qPrintable(out));
    }

    // orvendel record on a described camera: its MJPEG decoded and recorded.
    void commandLineRecordsFromIt()
    {
        QTemporaryDir dir;
        // Five perspectives, of which only the first names a camera; the other four are empty.
        const QJsonArray perspectives{
            scenePerspective("Dongle", "test:listing-ms2109-usb-hdmi-capture", ""),
            scenePerspective("", "", ""), scenePerspective("", "", ""),
            scenePerspective("", "", ""), scenePerspective("", "", "")};
        const QString scene = writeSceneFile(dir.filePath("Dongle.json"), dir.path(), perspectives);
        QVERIFY(!scene.isEmpty());
        QProcess record;
        record.start(orvendelProgram(),
                     {"record", "--scene", scene, "--seconds", "1.5", "--test-camera",
                      listingPath("ms2109-usb-hdmi-capture.v4l2.txt")});
        QVERIFY(record.waitForFinished(60000));
        // 1: saved, with a warning (a busy machine may lose a picture).
        QVERIFY2(record.exitCode() == 0 || record.exitCode() == 1,
                 record.readAllStandardError().constData());
        // One recording run must produce exactly one take directory.
        const QStringList takes = QDir(dir.path()).entryList({"Orvendel_*"}, QDir::Dirs);
        QCOMPARE(takes.size(), 1);
        const QString movie = dir.filePath(takes.first() + "/Dongle.mov");
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,r_frame_rate", "-of", "csv=p=0", movie});
        QVERIFY(probe.waitForFinished(20000));
        // The recorded movie is expected at 1280x720 and 30/1 fps.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
                 QStringLiteral("1280,720,30/1"));
    }

    void commandLineRefusesWhatIsNoListing()
    {
        QProcess sources;
        sources.start(orvendelProgram(),
                      {QStringLiteral("sources"), QStringLiteral("--test-camera"),
                       QStringLiteral(ORVENDEL_CAMERA_LISTINGS "/../../CMakeLists.txt")});
        QVERIFY(sources.waitForFinished(20000));
        QCOMPARE(sources.exitCode(), 2);
        const QString err = QString::fromUtf8(sources.readAllStandardError());
        QVERIFY2(err.contains(QLatin1String("is not a camera listing")), qPrintable(err));
        QVERIFY(sources.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDescribedCamera)
#include "tst_described_camera.moc"
