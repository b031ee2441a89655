// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Real capture pipelines: test cameras, the test tone and the X11 screen,
// recorded to real files that ffprobe and ffmpeg must read to the end.
#include "capture/camera_recorder.h"
#include "capture/gst_media_platform.h"
#include "capture/preview_feed.h"
#include "devices/gst_capture_device.h"
#include "devices/test_sources.h"
#include "devices/x11_displays.h"
#include "media/gst_bus_observer.h"
#include "support/file_encoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace orvendel;

namespace {

struct Probe
{
    // Set only when ffmpeg decoded the whole file and exited with status 0, so a file that ffprobe
    // reads but that does not decode to the end still fails.
    bool ok = false;
    QString videoCodec;
    QSize size;
    int audioStreams = 0;
    double duration = 0;
    // Stays at -1 when the file has no video stream. This tells a missing stream apart from one
    // that starts at 0.
    double videoStart = -1;
    double audioStart = -1;
    QString timecode;
    // The trimmed stderr of the full ffmpeg decode at level "error". It is empty for a file that
    // decodes cleanly.
    QString decodeErrors;
};

// The options x264 writes into the stream of the movie at path (its SEI
// user data: "x264 - core ... - options: cabac=1 ref=1 ..."); empty when
// there are none.
QByteArray x264Options(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // Looks for the "options: " marker only after the core banner. The slice runs up to the NUL
    // that ends the SEI string, so it keeps the "options: " prefix and leaves out the NUL. If
    // either marker or the NUL is missing, the result is empty.
    const qsizetype core = data.indexOf("x264 - core");
    const qsizetype options = core < 0 ? -1 : data.indexOf("options: ", core);
    const qsizetype end = options < 0 ? -1 : data.indexOf('\0', options);
    return end < 0 ? QByteArray() : data.mid(options, end - options);
}

// Fills a Probe in two passes. ffprobe reads the stream and format entries as JSON, then ffmpeg
// decodes every frame to the null muxer. If ffprobe fails or runs past 30 s, the result has ok
// false and empty fields.
Probe probe(const QString &path)
{
    Probe result;
    QProcess ffprobe;
    ffprobe.start(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_type,codec_name,width,height,start_time:stream_tags="
                        "timecode:format=duration"),
         QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return result;
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    result.duration =
        root[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
    for (const QJsonValue &v : root[QStringLiteral("streams")].toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s[QStringLiteral("codec_type")].toString();
        const double start = s[QStringLiteral("start_time")].toString().toDouble();
        // With several streams of one kind, the last one listed wins. audioStreams still counts
        // every audio stream.
        if (type == QLatin1String("video")) {
            result.videoCodec = s[QStringLiteral("codec_name")].toString();
            result.size =
                QSize(s[QStringLiteral("width")].toInt(), s[QStringLiteral("height")].toInt());
            result.videoStart = start;
            result.timecode = s[QStringLiteral("tags")][QStringLiteral("timecode")].toString();
        } else if (type == QLatin1String("audio")) {
            ++result.audioStreams;
            result.audioStart = start;
        }
    }
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    // If the decode times out, ok stays false and decodeErrors stays empty.
    if (!ffmpeg.waitForFinished(60000))
        return result;
    result.decodeErrors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    result.ok = ffmpeg.exitCode() == 0;
    return result;
}

// A live camera that fails after a second and a half of pictures.
class FailingCamera : public GstCaptureDevice
{
public:
    QString uniqueID() const override { return QStringLiteral("test:failing"); }
    QString localizedName() const override { return QStringLiteral("Failing Camera"); }
    MediaType mediaType() const override { return MediaType::video; }
    // The identity element raises an error after 45 buffers. At the 30 frames per second that
    // capabilities() advertises, that is the second and a half of pictures described above.
    Result<GstElementPtr> createElement() const override
    {
        GError *raw = nullptr;
        GstElement *bin = gst_parse_bin_from_description(
            "videotestsrc is-live=true ! identity error-after=45", TRUE, &raw);
        // Takes ownership of the parse error, so it is freed whether or not the bin was built.
        GErrorPtr parseError(raw);
        if (!bin)
            return CaptureFailure{QString::fromUtf8(parseError ? parseError->message : "no bin")};
        // ref_sink turns the bin's floating reference into the full one that GstElementPtr owns.
        return GstElementPtr(GST_ELEMENT(gst_object_ref_sink(bin)));
    }
    GstCapsPtr capabilities() const override
    {
        return GstCapsPtr(gst_caps_from_string(
            "video/x-raw, width=(int)1280, height=(int)720, framerate=(fraction)30/1"));
    }
};

// A live camera whose pixel format can be switched while it runs.
class SwitchingCamera : public GstCaptureDevice
{
public:
    QString uniqueID() const override { return QStringLiteral("test:switching"); }
    QString localizedName() const override { return QStringLiteral("Switching Camera"); }
    MediaType mediaType() const override { return MediaType::video; }
    Result<GstElementPtr> createElement() const override
    {
        GError *raw = nullptr;
        GstElement *bin = gst_parse_bin_from_description(
            "videotestsrc is-live=true ! capsfilter name=switch caps=video/x-raw,format=I420", TRUE,
            &raw);
        GErrorPtr parseError(raw);
        if (!bin)
            return CaptureFailure{QString::fromUtf8(parseError ? parseError->message : "no bin")};
        // gst_bin_get_by_name returns a new reference, which m_filter keeps. Each call to
        // createElement replaces it, so switchFormat acts on the most recently built bin. The
        // member is mutable because createElement is const.
        m_filter.reset(gst_bin_get_by_name(GST_BIN(bin), "switch"));
        return GstElementPtr(GST_ELEMENT(gst_object_ref_sink(bin)));
    }
    GstCapsPtr capabilities() const override
    {
        return GstCapsPtr(gst_caps_from_string(
            "video/x-raw, width=(int)1280, height=(int)720, framerate=(fraction)30/1"));
    }
    // Changes the capsfilter from I420 to YUY2 while the source runs, so the camera renegotiates
    // its raw format mid-stream. It relies on createElement having run first.
    void switchFormat() const
    {
        GstCapsPtr caps(gst_caps_from_string("video/x-raw, format=(string)YUY2"));
        g_object_set(m_filter.get(), "caps", caps.get(), nullptr);
    }

private:
    mutable GstElementPtr m_filter;
};

// Collects every eventReported text, with " |done" added to final events, so a whole sequence can
// be compared in one QCOMPARE. doneCount counts the final events.
struct Events
{
    QStringList texts;
    int doneCount = 0;
    // Gives an empty string when no event has arrived.
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
};

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT

private:
    // Built in initTestCase and lent, as a raw pointer, to every recorder the tests open.
    std::unique_ptr<GstMediaPlatform> m_platform;
    // Holds every file the tests write, plus the reference encodes.
    QTemporaryDir m_dir;

    // Builds a CameraRecorder, routes its events into events, prepares it with either a camera or
    // a screen, plus an optional microphone, then waits up to 20 s for the prepare callback. It
    // returns null on timeout or on a reported error, so each test checks the pointer with QVERIFY
    // first.
    std::shared_ptr<CameraRecorder> open(int index, CaptureDevicePtr camera,
                                         std::optional<quint32> screen, CaptureDevicePtr mic,
                                         Events *events,
                                         RecordingResolution preset = RecordingResolution::hd720)
    {
        auto recorder = std::make_shared<CameraRecorder>(index, m_platform.get());
        connect(recorder.get(), &Recorder::eventReported, this,
                [events](int, const RecorderEvent &event) {
                    events->texts << event.text +
                                         (event.done ? QStringLiteral(" |done") : QString());
                    if (event.done)
                        ++events->doneCount;
                });
        // The outer optional records that the callback ran; the inner one holds its error. For
        // example, a callback with nullopt leaves prepared engaged but empty, so the wait ends and
        // the recorder is returned.
        std::optional<std::optional<QString>> prepared;
        recorder->prepare(camera, screen, mic, preset,
                          [&prepared](std::optional<QString> error) { prepared = error; });
        // qWaitFor keeps processing events while it waits, so the prepare callback can run during
        // the wait.
        if (!QTest::qWaitFor([&] { return prepared.has_value(); }, 20000))
            return nullptr;
        if (prepared->has_value()) {
            qWarning() << "prepare failed:" << **prepared;
            return nullptr;
        }
        return recorder;
    }

    // close reports completion through a callback. The QVERIFY here only leaves this helper on
    // failure, and the calling test then carries on.
    static void closeAndWait(const std::shared_ptr<CameraRecorder> &recorder)
    {
        bool closed = false;
        recorder->close([&closed] { closed = true; });
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 20000));
    }

private slots:
    void initTestCase()
    {
        // When DISPLAY is unset, the screen row of cleanTake looks for X11 display :99.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("DISPLAY", ":99");
        QVERIFY(m_dir.isValid());
        m_platform = std::make_unique<GstMediaPlatform>(GstMediaPlatform::Options{true});
    }

    // Three rows: a camera with and without the test microphone, and the screen, which never has a
    // microphone.
    void cleanTake_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("microphone");
        QTest::newRow("camera with microphone") << QStringLiteral("camera") << true;
        QTest::newRow("camera without microphone") << QStringLiteral("camera") << false;
        QTest::newRow("screen") << QStringLiteral("screen") << false;
    }
    void cleanTake()
    {
        QFETCH(QString, source);
        QFETCH(bool, microphone);
        std::optional<quint32> screen;
        if (source == QLatin1String("screen")) {
            const auto displays = x11Displays();
            if (displays.isEmpty())
                QSKIP("No X11 display to capture");
            screen = displays.first().displayID;
        }
        Events events;
        // Exactly one video source is passed: the second test camera, or the screen when one was
        // chosen.
        auto recorder = open(0, screen ? nullptr : testCameras().at(1), screen,
                             microphone ? testMicrophones().at(0) : nullptr, &events);
        QVERIFY(recorder);
        // The level meter is active only when a microphone was given.
        QCOMPARE(recorder->audioLevels()->active(), microphone);
        {
            // While previewing, the feed hands each picture to the view that
            // hosts it, which converts it within the size it shows it at.
            struct Catch : PreviewSink
            {
                QMutex mutex;
                std::shared_ptr<const PreviewPicture> last;
                void present(std::shared_ptr<const PreviewPicture> picture) override
                {
                    QMutexLocker lock(&mutex);
                    last = std::move(picture);
                }
                std::shared_ptr<const PreviewPicture> latest()
                {
                    QMutexLocker lock(&mutex);
                    return last;
                }
            };
            auto sink = std::make_shared<Catch>();
            QObject host;
            recorder->persistentPreview()->setHost(&host, sink);
            QTRY_VERIFY(sink->latest() != nullptr);
            // The host is unbound before the picture is checked, so the checks use the picture
            // already caught.
            recorder->persistentPreview()->setHost(nullptr);
            const std::shared_ptr<const PreviewPicture> picture = sink->latest();
            // The preview is 640x360. Fitting it into a 320x320 box keeps 16:9: the width becomes
            // 320 and the height 360 × 320 / 640 = 180.
            QCOMPARE(picture->size(), QSize(640, 360));
            QCOMPARE(picture->image(QSize(320, 320)).size(), QSize(320, 180));
        }

        const QString path =
            m_dir.filePath(QStringLiteral("take-%1-%2.mov").arg(source).arg(microphone));
        // Times the take from the record call to stop, so the file's duration can be compared with
        // wall-clock time.
        QElapsedTimer take;
        take.start();
        recorder->record(path, test::unmeasuredFileEncoder());
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 10000);
        // Records two seconds after the "Recording" event before stopping.
        QTest::qWait(2000);
        recorder->stop();
        const double seconds = take.elapsed() / 1000.0;
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 15000);
        // A clean take gives exactly these three events, in this order: GStreamer's no-error text
        // for the end of capture, then the saved file's name as the only final event.
        QCOMPARE(events.texts,
                 QStringList({QStringLiteral("Recording"),
                              QStringLiteral("Capture ended: No error reported by GStreamer."),
                              QStringLiteral("Saved: ") + QFileInfo(path).fileName() +
                                  QStringLiteral(" |done")}));
        QVERIFY(!recorder->fileInProgress());
        if (microphone) {
            QVERIFY(!recorder->audioLevels()->channels().isEmpty());
            QCOMPARE(recorder->audioLevels()->channels().size(), 2);
            // The tone is a sine at a quarter of full scale: about -15 dBFS.
            QVERIFY(recorder->audioLevels()->channels().at(0).average > -20.0f);
            QVERIFY(recorder->audioLevels()->channels().at(0).average < -12.0f);
        }
        // The persistent preview keeps its last frame after the take has been saved.
        QVERIFY(recorder->persistentPreview()->hasFrame());
        QCOMPARE(recorder->persistentPreview()->frameSize(), QSize(640, 360));

        const Probe file = probe(path);
        QVERIFY2(file.ok, qPrintable(file.decodeErrors));
        QCOMPARE(file.decodeErrors, QString());
        QCOMPARE(file.videoCodec, QStringLiteral("h264"));
        QCOMPARE(file.size, QSize(1280, 720));
        QCOMPARE(file.audioStreams, microphone ? 1 : 0);
        // The file must be as long as the take to within 0.2 s. For example, a take of 2.35 s
        // accepts a file from 2.15 s to 2.55 s.
        QVERIFY2(
            std::abs(file.duration - seconds) < 0.2,
            qPrintable(QStringLiteral("file %1 s, take %2 s").arg(file.duration).arg(seconds)));
        // Both streams must start within 50 ms of the file's zero.
        QVERIFY2(file.videoStart >= 0 && file.videoStart < 0.05,
                 qPrintable(QString::number(file.videoStart)));
        if (microphone)
            QVERIFY2(file.audioStart >= 0 && file.audioStart < 0.05,
                     qPrintable(QString::number(file.audioStart)));
        // A timecode tag must be written, and it must not be all zeros.
        QVERIFY2(!file.timecode.isEmpty() && file.timecode != QLatin1String("00:00:00:00"),
                 qPrintable(file.timecode));
        closeAndWait(recorder);
        // Closing unbinds the preview and stops the level meter.
        QVERIFY(!recorder->persistentPreview()->isBound());
        QVERIFY(!recorder->audioLevels()->active());
    }

    // Records one second at the uhd4K preset. Its waits are longer than the 720p takes, at 20 s
    // for "Recording" and 30 s for the final event.
    void fourKFileIsMeasured()
    {
        // One second of 4K: the file is measured through the platform's
        // inspection before it counts as saved.
        Events events;
        auto recorder = open(2, testCameras().at(0), std::nullopt, nullptr, &events,
                             RecordingResolution::uhd4K);
        QVERIFY(recorder);
        const QString path = m_dir.filePath(QStringLiteral("four-k.mov"));
        recorder->record(path, test::unmeasuredFileEncoder(RecordingResolution::uhd4K));
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 20000);
        QTest::qWait(1000);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 30000);
        QCOMPARE(events.texts.last(), QStringLiteral("Saved: four-k.mov |done"));
        const Probe file = probe(path);
        QVERIFY2(file.ok, qPrintable(file.decodeErrors));
        QCOMPARE(file.size, QSize(3840, 2160));
        closeAndWait(recorder);
    }

    // Stop without a running record is a no-op, even when called twice: nothing is reported within
    // half a second.
    void stopWhenNotWritingGivesNoEvent()
    {
        Events events;
        auto recorder = open(1, testCameras().at(0), std::nullopt, nullptr, &events);
        QVERIFY(recorder);
        recorder->stop();
        recorder->stop();
        QTest::qWait(500);
        QCOMPARE(events.texts, QStringList());
        closeAndWait(recorder);
    }

    // The failing camera errors about 1.5 s into the take. Exactly four events follow, and only
    // the last one is final: the camera error is reported first but does not end the sequence.
    void sourceErrorWhileRecordingEndsTheFile()
    {
        Events events;
        auto recorder = open(2, std::make_shared<FailingCamera>(), std::nullopt,
                             testMicrophones().at(0), &events);
        QVERIFY(recorder);
        const QString path = m_dir.filePath(QStringLiteral("failing.mov"));
        recorder->record(path, test::unmeasuredFileEncoder());
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 15000);
        QCOMPARE(events.texts.size(), 4);
        QCOMPARE(events.texts.at(0), QStringLiteral("Recording"));
        QVERIFY2(events.texts.at(1).startsWith(QStringLiteral("Camera error: ")),
                 qPrintable(events.texts.at(1)));
        QVERIFY(!events.texts.at(1).endsWith(QStringLiteral("|done")));
        QCOMPARE(events.texts.at(2),
                 QStringLiteral("Capture ended: No error reported by GStreamer."));
        QCOMPARE(events.texts.at(3), QStringLiteral("Saved: failing.mov |done"));
        const Probe file = probe(path);
        QVERIFY2(file.ok, qPrintable(file.decodeErrors));
        // The file still holds the test microphone's audio stream after the camera failed.
        QCOMPARE(file.audioStreams, 1);
        closeAndWait(recorder);
    }

    // With no record running, the camera error is the single event, and it is final.
    void sourceErrorWhilePreviewingIsFinal()
    {
        Events events;
        auto recorder = open(3, std::make_shared<FailingCamera>(), std::nullopt, nullptr, &events);
        QVERIFY(recorder);
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 10000);
        QCOMPARE(events.texts.size(), 1);
        QVERIFY(events.texts.at(0).startsWith(QStringLiteral("Camera error: ")));
        closeAndWait(recorder);
    }

    // A camera that changes its raw format mid-take (a capture card whose
    // input changed) is converted to the file's format as before: the file
    // goes on, and nothing of the take is lost.
    void formatChangeIsConvertedAndTheFileGoesOn()
    {
        Events events;
        auto camera = std::make_shared<SwitchingCamera>();
        auto recorder = open(1, camera, std::nullopt, testMicrophones().at(0), &events);
        QVERIFY(recorder);
        const QString path = m_dir.filePath(QStringLiteral("switching.mov"));
        recorder->record(path, test::unmeasuredFileEncoder());
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 10000);
        QTest::qWait(1000);
        // The format changes about one second into the take, and recording then continues for 1.5
        // s without any final event.
        camera->switchFormat();
        QTest::qWait(1500);
        QCOMPARE(events.doneCount, 0);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 10000);
        QCOMPARE(events.texts,
                 QStringList({QStringLiteral("Recording"),
                              QStringLiteral("Capture ended: No error reported by GStreamer."),
                              QStringLiteral("Saved: switching.mov |done")}));
        const Probe file = probe(path);
        QVERIFY2(file.ok, qPrintable(file.decodeErrors));
        // About 2.5 s of wall time passed after "Recording", so a file longer than 2.2 s shows
        // that the pictures after the switch were kept.
        QVERIFY2(file.duration > 2.2, qPrintable(QString::number(file.duration)));
        closeAndWait(recorder);
    }

    // Closes without stopping first. No event may follow the snapshot taken before close, and the
    // file must still decode with more than half a second in it.
    void closeWhileWriting()
    {
        Events events;
        auto recorder =
            open(4, testCameras().at(2), std::nullopt, testMicrophones().at(0), &events);
        QVERIFY(recorder);
        const QString path = m_dir.filePath(QStringLiteral("closed.mov"));
        recorder->record(path, test::unmeasuredFileEncoder());
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 10000);
        QTest::qWait(1000);
        const QStringList before = events.texts;
        closeAndWait(recorder);
        QTest::qWait(300);
        // The extra 300 ms wait lets any late event arrive before the list is compared with the
        // snapshot.
        QCOMPARE(events.texts, before);
        QVERIFY(!recorder->audioLevels()->active());
        // Close also clears the channel levels, not just the active flag.
        QVERIFY(recorder->audioLevels()->channels().isEmpty());
        // The file was still completed properly.
        const Probe file = probe(path);
        QVERIFY2(file.ok, qPrintable(file.decodeErrors));
        QVERIFY(file.duration > 0.5);
    }

    // The file is encoded with the settings the recorder was given: x264
    // writes its options into the stream, the same as a reference encode
    // with those settings writes.
    void fileIsEncodedWithTheGivenSettings()
    {
        // The test needs the software x264 encoder. A hardware encoder writes no options to
        // compare, so the test is skipped.
        const H264Encoder encoder = h264Encoder();
        if (encoder.hardware)
            QSKIP("a hardware encoder writes no x264 options");
        const QSize size = targetSize(RecordingResolution::hd720);
        // Not what a lone 720p recorder gets before anything is measured.
        const auto settingsAt = [&](const QString &preset) {
            return encoderSettings(encoder, preset, 1, size, take::frameRate);
        };
        Events events;
        auto recorder = open(1, testCameras().at(1), std::nullopt, nullptr, &events);
        QVERIFY(recorder);
        const QString path = m_dir.filePath(QStringLiteral("given-settings.mov"));
        // Passes explicit superfast settings instead of the unmeasured encoder the other tests
        // use.
        recorder->record(path, settingsAt(QStringLiteral("superfast")));
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 10000);
        QTest::qWait(500);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 10000);
        closeAndWait(recorder);

        // Encodes three test frames through gst-launch with the same launch properties and returns
        // their x264 options. If it fails, only a warning is logged, and the comparison that
        // follows then fails against an empty result.
        const auto reference = [&](const QString &preset) {
            const QString out = m_dir.filePath(QStringLiteral("reference-%1.mov").arg(preset));
            const QByteArray description =
                QStringLiteral("videotestsrc num-buffers=3 ! video/x-raw, format=I420, "
                               "width=%1, height=%2, framerate=%3/%4 ! x264enc %5 ! h264parse ! "
                               "qtmux ! filesink location=\"%6\"")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(take::frameRateN)
                    .arg(take::frameRateD)
                    .arg(encoderLaunchProperties(settingsAt(preset)), out)
                    .toUtf8();
            if (!launchToEnd(description, std::chrono::seconds(30)))
                qWarning() << "The reference did not encode:" << description;
            return x264Options(out);
        };
        const QByteArray options = x264Options(path);
        // Checking for "bitrate=" shows the options string was found in the file before the two
        // are compared.
        QVERIFY2(options.contains("bitrate="), options.constData());
        QCOMPARE(options, reference(QStringLiteral("superfast")));
        // The veryfast reference must differ, which shows the comparison can tell presets apart.
        QVERIFY(options != reference(QStringLiteral("veryfast")));
    }

    // Recording into a folder that does not exist gives two events. The second is the final
    // "Failed" one.
    void unwritableFileFails()
    {
        Events events;
        auto recorder = open(0, testCameras().at(3), std::nullopt, nullptr, &events);
        QVERIFY(recorder);
        recorder->record(m_dir.filePath(QStringLiteral("missing/folder/take.mov")),
                         test::unmeasuredFileEncoder());
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 1, 10000);
        QCOMPARE(events.texts.size(), 2);
        // As GStreamer reports it: the file sink could not open its file.
        QVERIFY2(events.texts.at(0).startsWith(QStringLiteral("Capture ended: ")) &&
                     events.texts.at(0).contains(
                         QLatin1String("gst-resource-error-quark code 6 (open-write)")),
                 qPrintable(events.texts.at(0)));
        QVERIFY2(events.texts.at(1).startsWith(QStringLiteral("Failed: ")),
                 qPrintable(events.texts.at(1)));
        // The preview keeps running, and a file can still be written.
        const QString path = m_dir.filePath(QStringLiteral("after-failure.mov"));
        // The same recorder then records a good file. Its Saved event is the second final event,
        // so doneCount reaches 2.
        recorder->record(path, test::unmeasuredFileEncoder());
        QTRY_VERIFY_WITH_TIMEOUT(events.texts.contains(QStringLiteral("Recording")), 10000);
        QTest::qWait(500);
        recorder->stop();
        QTRY_COMPARE_WITH_TIMEOUT(events.doneCount, 2, 10000);
        QCOMPARE(events.texts.last(), QStringLiteral("Saved: after-failure.mov |done"));
        closeAndWait(recorder);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
