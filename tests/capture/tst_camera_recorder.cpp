// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/camera_recorder.h"
#include "capture/preview_feed.h"
#include "platform/serial_queue.h"
#include "support/fake_media_platform.h"
#include "ui/camera_preview_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>
#include <optional>

// Drives CameraRecorder against a fake media platform and checks what it asks of the capture
// session and what it reports back. The recorder tests build a recorder for view 3 through make(),
// which can copy its eventReported and diagnosticReported signals into a Recorded log. They then
// run prepare() until its completion answers, drive record(), stop() and close(), and play the
// platform's side through the FakeCaptureSession stored under that index (confirmStart, finish,
// the runtime error handler, the meter queue). Work done on the recorder's queue is awaited with
// qWaitFor or QTRY_*, so state is read only after the queued steps have run. The last tests check
// CameraPreviewView, the host that shows a recorder's PreviewFeed, both from C++ and as a QML
// type.
Q_DECLARE_METATYPE(std::optional<orvendel::PlatformError>)
Q_DECLARE_METATYPE(std::optional<orvendel::MediaFileInfo>)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace orvendel;
using namespace orvendel::test;

namespace {

// A file's settings as the studio chooses them for a take.
const EncoderSettings takeEncoder = encoderSettings(
    softwareH264Encoder(), QStringLiteral("superfast"), 2, QSize(1280, 720), take::frameRate);

// Log of one recorder's signals as make() fills it: each event's text with " |done" appended when
// the event is marked done, the event kinds in the same order, every diagnostic text, and a count
// of done events.
struct Recorded
{
    QStringList events;
    QList<RecorderEvent::Kind> kinds;
    QStringList diagnostics;
    // Summed from event.done, so it reaches 1 once the single final report has been told; tests
    // wait on it with QTRY_COMPARE before comparing the log.
    int done = 0;
};

// An error a GStreamer element told.
PlatformError error(const QString &domain, int code, const QString &text,
                    std::optional<bool> finished = std::nullopt)
{
    PlatformError::GStreamerReport report;
    report.domain = domain;
    report.code = code;
    // Builds the error as a GStreamer report with the given domain and code. fileComplete stays
    // unset unless finished is passed, and the fileEnd rows expect Failed when it is unset and
    // Saved when it is true.
    PlatformError e = PlatformError::fromGStreamer(text, report);
    e.fileComplete = finished;
    return e;
}

// Two interleaved 32-bit float stereo frames, so each channel sees its value and its negation:
// stereoBlock(1.0, 0.1) gives the left channel 1 and -1 and the right 0.1 and -0.1, the inputs
// behind the metering test's decibel figures.
AudioBlock stereoBlock(float left, float right)
{
    const float samples[] = {left, right, -left, -right};
    AudioBlock block;
    block.hasFormat = block.isLinearPCM = block.isFloat = block.hasData = true;
    block.bitsPerChannel = 32;
    block.channelsPerFrame = 2;
    block.data = QByteArray(reinterpret_cast<const char *>(samples), sizeof samples);
    return block;
}

// A plain 40×20 red image, twice as wide as tall, used wherever a logo needs real pixels.
QImage logoImage()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

// Each private slot is one test function run by QTest, with init() run before each, so the shared
// fake platform starts every test from the same displays and an empty session script.
class TestCameraRecorder : public QObject
{
    Q_OBJECT

private:
    // Shared by every recorder a test makes; the sessions it creates are kept per view index and
    // read back through session().
    FakeMediaPlatform m_platform;
    CaptureDevicePtr m_camera = fakeDevice(QStringLiteral("cam"), QStringLiteral("Camera"));
    CaptureDevicePtr m_mic = fakeDevice(QStringLiteral("mic"), QStringLiteral("Microphone"));

    // Creates a recorder for the given view index on the fake platform. When a log is passed, both
    // signals are copied into it, and the QCOMPARE fails the test if any event carries a view
    // other than 3, the index every logging test uses.
    std::shared_ptr<CameraRecorder> make(int index, Recorded *recorded)
    {
        auto recorder = std::make_shared<CameraRecorder>(index, &m_platform);
        if (recorded) {
            connect(recorder.get(), &Recorder::eventReported, this,
                    [recorded](int view, const RecorderEvent &event) {
                        QCOMPARE(view, 3);
                        recorded->events
                            << event.text + (event.done ? QStringLiteral(" |done") : QString());
                        recorded->kinds << event.kind;
                        recorded->done += event.done;
                    });
            connect(recorder.get(), &Recorder::diagnosticReported, this,
                    [recorded](int, const QString &text) { recorded->diagnostics << text; });
        }
        return recorder;
    }

    // Prepares and returns the completion's answer.
    static std::optional<QString> prepare(CameraRecorder &recorder, CaptureDevicePtr camera,
                                          std::optional<quint32> screen, CaptureDevicePtr mic,
                                          RecordingResolution preset)
    {
        // An empty outer optional means the completion has not run yet; an inner nullopt is the
        // success answer, and a string is the error text meant for the user.
        std::optional<std::optional<QString>> answer;
        recorder.prepare(camera, screen, mic, preset,
                         [&answer](std::optional<QString> e) { answer = e; });
        // After five seconds with no answer the helper returns "no answer", which fails the
        // caller's comparison against nullopt or the expected text instead of hanging.
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
            return QStringLiteral("no answer");
        return *answer;
    }

    // close() finishes asynchronously; waiting for its completion lets the test read the emptied
    // session and keeps the recorder from being dropped mid-close.
    static void closeAndWait(CameraRecorder &recorder)
    {
        bool closed = false;
        recorder.close([&closed] { closed = true; });
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 5000));
    }

    // Reads the fake session the platform made for that view index.
    FakeCaptureSession &session(int index) { return *m_platform.sessions.value(index); }

private slots:
    // Clears any session script and registered file info left by the previous test and restores
    // two displays, 7 at 2560×1440 and 8 at 1280×800, which the display rows and scale factors
    // below rely on.
    void init()
    {
        m_platform.configureSession = {};
        m_platform.files.clear();
        m_platform.displaySizes = {{7u, QSize(2560, 1440)}, {8u, QSize(1280, 800)}};
    }

    // The serial queue's label ends in the view index, so the queues of different views can be
    // told apart.
    void queueIsNamedAfterTheView()
    {
        auto recorder = make(3, nullptr);
        QCOMPARE(recorder->queueLabel(), QStringLiteral("tarnwick.capture.3"));
        QCOMPARE(recorder->index(), 3);
    }

    // Each row scripts one failing setup step and gives the message prepare() must answer and the
    // last session call made; display and withCamera choose the source and preset the requested
    // resolution.
    void setupFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("withCamera");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lastCall");

        const int p4K = int(RecordingResolution::uhd4K);
        const int p1080 = int(RecordingResolution::hd1080);
        const int p720 = int(RecordingResolution::hd720);
        // Display 7 exists but the session cannot create a screen input, so that creation is the
        // last call.
        QTest::newRow("display not capturable")
            << "noScreen" << true << false << p720
            << "The selected display is unavailable. Refresh sources and choose it again."
            << "createScreenInput:7";
        // setupFailures replaces displaySizes so display 7 has zero width; setup gets as far as
        // turning the cursor on before it stops.
        QTest::newRow("display gone")
            << "displayGone" << true << false << p720 << "The selected display was disconnected."
            << "setScreenCapturesCursor:1";
        // Neither camera nor display is given, so no session call is made and lastCall is empty.
        QTest::newRow("no source")
            << "" << false << false << p720 << "The selected source is unavailable."
            << "";
        QTest::newRow("camera refused")
            << "cameraRefused" << false << true << p720 << "Device is busy."
            << "createCameraInput:cam";
        QTest::newRow("picture input") << "noPictureInput" << false << true << p720
                                       << "This camera or display cannot be opened."
                                       << "addPictureInput";
        // presetFirst refuses only round 0, which here is the check made at canRecordAt, so setup
        // stops there with the preset's label in the text.
        QTest::newRow("preset 4K")
            << "presetFirst" << false << true << p4K
            << "This source does not support 4K (3840 × 2160) in this configuration. Choose a "
               "lower resolution for this view."
            << "canRecordAt";
        QTest::newRow("preset 1080p")
            << "presetFirst" << false << true << p1080
            << "This source does not support 1080p in this configuration. Choose a lower "
               "resolution for this view."
            << "canRecordAt";
        // A display at 4K fails with the same text as a camera, 4K label included.
        QTest::newRow("display at 4K keeps its label")
            << "presetFirst" << true << false << p4K
            << "This source does not support 4K (3840 × 2160) in this configuration. Choose a "
               "lower resolution for this view."
            << "canRecordAt";
        QTest::newRow("microphone refused")
            << "micRefused" << false << true << p720 << "Permission denied."
            << "createMicrophoneInput:mic";
        QTest::newRow("microphone input")
            << "noMicInput" << false << true << p720 << "Microphone cannot be opened."
            << "addMicrophoneInput";
        QTest::newRow("movie output")
            << "noMovieOutput" << false << true << p720 << "Recording output is unavailable."
            << "addMovieOutput";
        QTest::newRow("meter output") << "noMeterOutput" << false << true << p720
                                      << "Audio level monitoring is unavailable for this camera "
                                         "session."
                                      << "addMeterOutput";
        // presetSecond accepts round 0 and refuses later rounds, so setup passes canRecordAt and
        // fails at setRecordingResolution with a message of its own.
        QTest::newRow("preset after outputs")
            << "presetSecond" << false << true << p1080
            << "The selected source/output configuration cannot record 1080p. Choose a lower "
               "resolution for this view."
            << "setRecordingResolution";
        // Every step succeeds, but the session reports that it is not running after startRunning.
        QTest::newRow("does not run") << "notRunning" << false << true << p720
                                      << "Camera did not start. Check its connection and close "
                                         "other camera apps."
                                      << "startRunning";
    }
    void setupFailures()
    {
        QFETCH(QString, script);
        QFETCH(bool, display);
        QFETCH(bool, withCamera);
        QFETCH(int, preset);
        QFETCH(QString, text);
        QFETCH(QString, lastCall);
        // The script is applied to each fresh session; each flag is cleared only for its own
        // script name.
        m_platform.configureSession = [script](FakeCaptureSession &s) {
            s.screenInputCreatable = script != QLatin1String("noScreen");
            if (script == QLatin1String("cameraRefused"))
                s.cameraInputError = error(QStringLiteral("gst-resource-error-quark"), 4,
                                           QStringLiteral("Device is busy."));
            s.pictureInputAddable = script != QLatin1String("noPictureInput");
            if (script == QLatin1String("presetFirst"))
                s.presetSupported = [](RecordingResolution, int round) {
                    return round != 0;
                };
            if (script == QLatin1String("presetSecond"))
                s.presetSupported = [](RecordingResolution, int round) {
                    return round == 0;
                };
            if (script == QLatin1String("micRefused"))
                s.microphoneInputError = error(QStringLiteral("gst-resource-error-quark"), 6,
                                               QStringLiteral("Permission denied."));
            s.microphoneInputAddable = script != QLatin1String("noMicInput");
            s.movieOutputAddable = script != QLatin1String("noMovieOutput");
            s.meterOutputAddable = script != QLatin1String("noMeterOutput");
            s.runsAfterStart = script != QLatin1String("notRunning");
        };
        // Set after init and before the recorder is made, so the session sees display 7 with zero
        // width.
        if (script == QLatin1String("displayGone"))
            m_platform.displaySizes = {{7u, QSize(0, 1080)}};
        Recorded recorded;
        auto recorder = make(3, &recorded);
        const auto answer = prepare(*recorder, withCamera ? m_camera : nullptr,
                                    display ? std::optional<quint32>(7) : std::nullopt, m_mic,
                                    RecordingResolution(preset));
        QCOMPARE(answer, std::optional<QString>(text));
        // The fake records each session call in the order made, so the last entry is the step
        // where setup stopped.
        const QStringList calls = session(3).calls;
        // A session that fails to run has already had its runtime error handler installed, since
        // the handler is set before startRunning.
        if (script == QLatin1String("notRunning")) {
            QCOMPARE(calls.last(), QStringLiteral("startRunning"));
            QVERIFY(calls.contains(QStringLiteral("setRuntimeErrorHandler")));
        } else {
            // The failed step is the last one tried; nothing is started or
            // observed.
            QCOMPARE(calls.isEmpty() ? QString() : calls.last(), lastCall);
            QVERIFY(!calls.contains(QStringLiteral("startRunning")));
            QVERIFY(!calls.contains(QStringLiteral("setRuntimeErrorHandler")));
        }
        // Whatever step failed, the meter is not publishing, the preview is not bound and no event
        // is told; the failure reaches the caller only through prepare()'s answer.
        QVERIFY(!recorder->audioLevels()->active());
        QVERIFY(!recorder->persistentPreview()->isBound());
        QCOMPARE(recorded.events, QStringList());
    }

    // A camera with a microphone at 1080p gets every input and output plus the meter delegate, and
    // the session is left running with the preview bound.
    void cameraSessionHoldsWhatATakeNeeds()
    {
        auto recorder = make(3, nullptr);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, m_mic, RecordingResolution::hd1080),
                 std::nullopt);
        const FakeCaptureSession &s = session(3);
        QVERIFY(s.pictureInputAdded);
        QVERIFY(s.microphoneInputAdded);
        QVERIFY(s.movieOutputAdded);
        QVERIFY(s.meterOutputAdded);
        QCOMPARE(s.preset, RecordingResolution::hd1080);
        // The meter's blocks come to the recorder's own queue.
        QVERIFY(s.meterDelegate);
        QVERIFY(s.meterQueue != nullptr);
        // Runtime errors are observed from before the session runs.
        QVERIFY(s.runtimeErrorHandler);
        QVERIFY(s.running);
        // With the handler installed first, an error raised as the session starts running is still
        // seen.
        QVERIFY(s.calls.indexOf(QStringLiteral("setRuntimeErrorHandler")) <
                s.calls.indexOf(QStringLiteral("startRunning")));
        QVERIFY(recorder->persistentPreview()->isBound());
        // The first publication comes at once, before any audio.
        QTRY_VERIFY(recorder->audioLevels()->active());
        QVERIFY(recorder->audioLevels()->channels().isEmpty());
        closeAndWait(*recorder);
        // Closing empties the session.
        QVERIFY(!s.running);
        // close also removes inputs and outputs, checked here on the picture input and the movie
        // output.
        QVERIFY(!s.pictureInputAdded && !s.movieOutputAdded);
    }

    // Without a microphone no microphone input or meter call is made; the call names are scanned
    // by substring.
    void cameraWithoutMicrophoneHasNoMeter()
    {
        auto recorder = make(3, nullptr);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        for (const QString &call : session(3).calls)
            QVERIFY2(!call.contains(QLatin1String("Meter")) &&
                         !call.contains(QLatin1String("Micro")),
                     qPrintable(call));
        // Gives any publication that was scheduled anyway time to arrive before checking that the
        // meter stays inactive.
        QTest::qWait(100);
        QVERIFY(!recorder->audioLevels()->active());
        closeAndWait(*recorder);
    }

    // The expected factors equal the preset's size over the display's: 1080/1440 = 0.75 and
    // 720/1440 = 0.5 on display 7, while on display 8 2160/800 is above 1 and is held at 1.0.
    // Widths give the same ratios (1920/2560, 1280/2560).
    void displayScaleFactor_data()
    {
        QTest::addColumn<quint32>("display");
        QTest::addColumn<int>("preset");
        QTest::addColumn<double>("factor");
        QTest::newRow("1440p display at 1080p") << 7u << int(RecordingResolution::hd1080) << 0.75;
        QTest::newRow("small display at 4K, never enlarged")
            << 8u << int(RecordingResolution::uhd4K) << 1.0;
        QTest::newRow("1440p display at 720p") << 7u << int(RecordingResolution::hd720) << 0.5;
    }
    void displayScaleFactor()
    {
        QFETCH(quint32, display);
        QFETCH(int, preset);
        QFETCH(double, factor);
        auto recorder = make(3, nullptr);
        // A camera is passed too, but the display wins: no camera input is created.
        QCOMPARE(prepare(*recorder, m_camera, display, nullptr, RecordingResolution(preset)),
                 std::nullopt);
        // The session records at screen size scaled by the factor rather than at the requested
        // preset, with a 1/30 s minimum frame duration and the cursor captured.
        QCOMPARE(session(3).scaleFactor, factor);
        QCOMPARE(session(3).preset, RecordingResolution::screenSize);
        QVERIFY(session(3).calls.contains(QStringLiteral("setScreenMinFrameDuration:1/30")));
        QVERIFY(session(3).calls.contains(QStringLiteral("setScreenCapturesCursor:1")));
        QVERIFY(!session(3).calls.join(' ').contains(QLatin1String("createCameraInput")));
        closeAndWait(*recorder);
    }

    // Rows give whether the platform confirmed the start, the error it ends the file with, and the
    // texts expected; the final report names the file, not its folder.
    void fileEnd_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<std::optional<PlatformError>>("finishError");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("clean take")
            << true << std::optional<PlatformError>()
            << QStringList({"Recording", "Capture ended: No error reported by GStreamer.",
                            "Saved: take.mov |done"});
        // With fileComplete true the error appears in the Capture ended line with its domain and
        // code, but the file is still Saved.
        const PlatformError finishedAnyway =
            error(QStringLiteral("gst-stream-error-quark"), 1, QStringLiteral("Odd."), true);
        QTest::newRow("error but finished")
            << true << std::optional<PlatformError>(finishedAnyway)
            << QStringList({"Recording", "Capture ended: Odd. [gst-stream-error-quark code 1]",
                            "Saved: take.mov |done"});
        // A session formatChanged error with a complete file gets the clean-ending sentence
        // instead of the bracketed domain and code.
        PlatformError changed =
            PlatformError::session(PlatformError::Kind::formatChanged, QStringLiteral("Changed."));
        changed.fileComplete = true;
        QTest::newRow("format changed")
            << true << std::optional<PlatformError>(changed)
            << QStringList({"Recording",
                            "Capture ended: Changed. The file was ended cleanly at the change.",
                            "Saved: take.mov |done"});
        // Only the session's own format change says so, whatever the code.
        const PlatformError otherDomain = error(QStringLiteral("gst-core-error-quark"), -11806,
                                                QStringLiteral("Same code."), true);
        QTest::newRow("same code, other domain")
            << true << std::optional<PlatformError>(otherDomain)
            << QStringList({"Recording",
                            "Capture ended: Same code. [gst-core-error-quark code -11806]",
                            "Saved: take.mov |done"});
        // fileComplete is left unset here, so the file is reported Failed with the error's
        // description.
        const PlatformError failed = error(QStringLiteral("gst-resource-error-quark"), 10,
                                           QStringLiteral("Could not write to resource."));
        QTest::newRow("failed") << true << std::optional<PlatformError>(failed)
                                << QStringList({"Recording",
                                                "Capture ended: Could not write to resource. "
                                                "[gst-resource-error-quark code 10]",
                                                "Failed: Could not write to resource. |done"});
        // Without confirmStart no Recording event is told, only the ending and the failure.
        const PlatformError notStarted = PlatformError::session(
            PlatformError::Kind::recordingFailed, QStringLiteral("Not finished."));
        QTest::newRow("never started")
            << false << std::optional<PlatformError>(notStarted)
            << QStringList({"Capture ended: Not finished.", "Failed: Not finished. |done"});
    }
    void fileEnd()
    {
        QFETCH(bool, started);
        QFETCH(std::optional<PlatformError>, finishError);
        QFETCH(QStringList, expected);
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        // record() returns at once with fileInProgress already true; the session receives the path
        // on the recorder's queue, hence QTRY.
        recorder->record(QStringLiteral("/takes/T1/take.mov"), takeEncoder);
        QVERIFY(recorder->fileInProgress());
        QTRY_COMPARE(session(3).recordingPath, QStringLiteral("/takes/T1/take.mov"));
        // The session encodes with the settings the recorder was given.
        const EncoderSettings &given = session(3).recordingEncoder;
        QCOMPARE(given.factory, takeEncoder.factory);
        QCOMPARE(given.speedPreset, takeEncoder.speedPreset);
        QCOMPARE(given.threads, takeEncoder.threads);
        QCOMPARE(given.bitrateKbps, takeEncoder.bitrateKbps);
        QVERIFY(session(3).delegate.requestedAt > 0);
        if (started)
            session(3).confirmStart();
        session(3).finish(finishError);
        QTRY_COMPARE(recorded.done, 1);
        QCOMPARE(recorded.events, expected);
        // The kinds the studio acts on, one per report.
        using Kind = RecorderEvent::Kind;
        QList<Kind> kinds;
        if (started)
            kinds << Kind::recording;
        // The expected kinds follow from the row: recording only when started, always
        // captureEnded, then saved when the last text ends in the file name and failed otherwise.
        kinds << Kind::captureEnded
              << (expected.last().endsWith(QStringLiteral(".mov |done")) ? Kind::saved
                                                                         : Kind::failed);
        QCOMPARE(recorded.kinds, kinds);
        // Once the final report is out, the recorder has no file in progress.
        QVERIFY(!recorder->fileInProgress());
        closeAndWait(*recorder);
    }

    // check4K is given the file's info, or nullopt when the file could not be read, and returns
    // nullopt when the first video track measures 4K or else the warning text.
    void fourKCheck_data()
    {
        QTest::addColumn<std::optional<MediaFileInfo>>("info");
        QTest::addColumn<std::optional<QString>>("warning");
        const auto track = [](double w, double h) {
            MediaFileInfo info;
            info.firstVideoTrack = VideoTrackInfo{};
            info.firstVideoTrack->naturalSize = QSizeF(w, h);
            return std::optional<MediaFileInfo>(info);
        };
        QTest::newRow("exact") << track(3840, 2160) << std::optional<QString>();
        // 3839.6 × 2160.4 rounds to 3840 × 2160 and passes; a width of -3840 passes as well, so
        // its sign is ignored.
        QTest::newRow("a few tenths off") << track(3839.6, 2160.4) << std::optional<QString>();
        QTest::newRow("negative from a flip") << track(-3840, 2160) << std::optional<QString>();
        QTest::newRow("1080p") << track(1920, 1080)
                               << std::optional<QString>(
                                      "Saved at 1920 × 1080 instead of 4K. File preserved; choose "
                                      "another supported resolution.");
        // 3839.4 rounds to 3839 and fails; the message shows both sizes with fractions cut, 3839 ×
        // 2159, although 2159.7 alone would round to 2160.
        QTest::newRow("fractions cut")
            << track(3839.4, 2159.7)
            << std::optional<QString>("Saved at 3839 × 2159 instead of 4K. File preserved; choose "
                                      "another supported resolution.");
        // A readable file with no video track and an unreadable file get the same text.
        QTest::newRow("no video track")
            << std::optional<MediaFileInfo>(MediaFileInfo{})
            << std::optional<QString>("Could not verify 4K video dimensions. File "
                                      "preserved for inspection.");
        QTest::newRow("unreadable")
            << std::optional<MediaFileInfo>()
            << std::optional<QString>("Could not verify 4K video dimensions. File preserved "
                                      "for inspection.");
    }
    void fourKCheck()
    {
        QFETCH(std::optional<MediaFileInfo>, info);
        QFETCH(std::optional<QString>, warning);
        QCOMPARE(CameraRecorder::check4K(info), warning);
    }

    // The fake reports 1920×1080 for this path, so a 4K take saved there is measured after it ends
    // and its final report carries the size warning.
    void fourKFileOfWrongSizeIsNotSaved()
    {
        MediaFileInfo info;
        info.firstVideoTrack = VideoTrackInfo{};
        info.firstVideoTrack->naturalSize = QSizeF(1920, 1080);
        m_platform.files.insert(QStringLiteral("/t/4k.mov"), info);
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::uhd4K),
                 std::nullopt);
        recorder->record(QStringLiteral("/t/4k.mov"), takeEncoder);
        QTRY_VERIFY(!session(3).recordingPath.isEmpty());
        session(3).confirmStart();
        session(3).finish(std::nullopt);
        QTRY_COMPARE(recorded.done, 1);
        QCOMPARE(recorded.events,
                 QStringList({"Recording", "Capture ended: No error reported by GStreamer.",
                              "Saved at 1920 × 1080 instead of 4K. File preserved; choose another "
                              "supported resolution. |done"}));
        // Not saved, though the text begins with "Saved".
        QCOMPARE(recorded.kinds.last(), RecorderEvent::Kind::unexpectedSize);
        closeAndWait(*recorder);
    }

    // A display recording at 4K: no file info is registered for this path, and the final report is
    // still the plain Saved text.
    void displayAt4KIsNeverMeasured()
    {
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, nullptr, 8u, nullptr, RecordingResolution::uhd4K),
                 std::nullopt);
        recorder->record(QStringLiteral("/t/screen.mov"), takeEncoder);
        QTRY_VERIFY(!session(3).recordingPath.isEmpty());
        session(3).confirmStart();
        session(3).finish(std::nullopt);
        QTRY_COMPARE(recorded.done, 1);
        QCOMPARE(recorded.events.last(), QStringLiteral("Saved: screen.mov |done"));
        closeAndWait(*recorder);
    }

    // writing chooses whether a file is being written when the source fails, withError whether the
    // handler gets an error object, and done whether that error is the view's final report.
    void runtimeErrors_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        const PlatformError e = error(QStringLiteral("gst-resource-error-quark"), 9,
                                      QStringLiteral("Could not read from resource."));
        // While writing the error is not final: the file still has to end, and its own final
        // report follows.
        QTest::newRow("writing") << true << true << "Camera error: " + e.description << false;
        QTest::newRow("writing, no error object")
            << true << false << "Camera error: Session failed" << false;
        // While only previewing, the source error is the view's final report.
        QTest::newRow("previewing") << false << true << "Camera error: " + e.description << true;
        QTest::newRow("previewing, no error object")
            << false << false << "Camera error: Camera session failed." << true;
    }
    void runtimeErrors()
    {
        QFETCH(bool, writing);
        QFETCH(bool, withError);
        QFETCH(QString, text);
        QFETCH(bool, done);
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        if (writing) {
            // finishOnStop false keeps the fake from ending the file when stopRecording is called,
            // so only the source error is logged afterwards.
            session(3).finishOnStop = false;
            recorder->record(QStringLiteral("/t/take.mov"), takeEncoder);
            QTRY_VERIFY(!session(3).recordingPath.isEmpty());
            session(3).confirmStart();
            QTRY_COMPARE(recorded.events, QStringList({"Recording"}));
            // Clearing the log leaves only what the runtime error produces.
            recorded.events.clear();
        }
        QVERIFY(session(3).runtimeErrorHandler);
        // Plays the platform reporting a runtime failure, with or without an error object.
        session(3).runtimeErrorHandler(withError
                                           ? std::optional<PlatformError>(error(
                                                 QStringLiteral("gst-resource-error-quark"), 9,
                                                 QStringLiteral("Could not read from resource.")))
                                           : std::nullopt);
        QCOMPARE(recorded.events, QStringList({text + (done ? " |done" : "")}));
        QCOMPARE(recorded.kinds.last(), RecorderEvent::Kind::sourceError);
        // A source error while writing makes the recorder stop the recording; QTRY because the
        // stop runs on its queue.
        if (writing)
            QTRY_VERIFY(session(3).calls.contains(QStringLiteral("stopRecording")));
        closeAndWait(*recorder);
    }

    // A source that fails after its file ended but before the file's final
    // report (checked) leaves the file in progress: the error is not the
    // view's last report. After the final report it is.
    void sourceErrorWhileTheFileIsFinished_data()
    {
        // Rows name the report after which the source fails and the full list of texts expected.
        QTest::addColumn<RecorderEvent::Kind>("after");
        QTest::addColumn<QStringList>("events");
        const QString sourceError =
            "Camera error: " + error(QStringLiteral("gst-resource-error-quark"), 9,
                                     QStringLiteral("Could not read from resource."))
                                   .description;
        // Failing right after Capture ended puts the source error before Saved and without done;
        // Saved stays the final report.
        QTest::newRow("capture ended")
            << RecorderEvent::Kind::captureEnded
            << QStringList{"Recording", "Capture ended: No error reported by GStreamer.",
                           sourceError, "Saved: take.mov |done"};
        // Failing after Saved makes the source error a second done report, after the file's own.
        QTest::newRow("saved") << RecorderEvent::Kind::saved
                               << QStringList{"Recording",
                                              "Capture ended: No error reported by GStreamer.",
                                              "Saved: take.mov |done", sourceError + " |done"};
    }
    void sourceErrorWhileTheFileIsFinished()
    {
        QFETCH(RecorderEvent::Kind, after);
        QFETCH(QStringList, events);
        Recorded recorded;
        auto recorder = make(3, &recorded);
        // Ensures the error is raised once, on the first report of the chosen kind.
        bool failed = false;
        // Connected after make()'s own connection, and Qt calls slots in connection order, so the
        // triggering event is already in the log when this runs.
        connect(recorder.get(), &Recorder::eventReported, this,
                [&](int, const RecorderEvent &event) {
                    if (failed || event.kind != after)
                        return;
                    failed = true;
                    // On the main thread, before anything queued after this report.
                    session(3).runtimeErrorHandler(
                        error(QStringLiteral("gst-resource-error-quark"), 9,
                              QStringLiteral("Could not read from resource.")));
                });
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        recorder->record(QStringLiteral("/t/take.mov"), takeEncoder);
        QTRY_VERIFY(!session(3).recordingPath.isEmpty());
        session(3).confirmStart();
        session(3).finish(std::nullopt);
        // Waits for as many texts as the row expects, then compares them in order.
        QTRY_COMPARE(recorded.events.size(), events.size());
        QCOMPARE(recorded.events, events);
        closeAndWait(*recorder);
    }

    // stop() with no file in progress makes no stopRecording call and tells nothing, even when
    // repeated, and close still completes.
    void stopWithoutAFileDoesNothing()
    {
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        recorder->stop();
        recorder->stop();
        bool closed = false;
        recorder->close([&closed] { closed = true; });
        QTRY_VERIFY(closed);
        QVERIFY(!session(3).calls.contains(QStringLiteral("stopRecording")));
        QCOMPARE(recorded.events, QStringList());
    }

    void metering()
    {
        auto recorder = make(3, nullptr);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, m_mic, RecordingResolution::hd720),
                 std::nullopt);
        FakeCaptureSession &s = session(3);
        // Posts each block on the queue the recorder gave for meter blocks and calls the
        // recorder's meter delegate there.
        const auto deliver = [&s](const AudioBlock &block) {
            s.meterQueue->async([&s, block] { s.meterDelegate(block); });
        };
        AudioLevels *levels = recorder->audioLevels();
        QTRY_VERIFY(levels->active());
        // The left channel's 1 and -1 give 20·log10(1) = 0 dB for both average and peak; the
        // right's 0.1 gives a peak of 20·log10(0.1) = -20 dB, the figures asserted next.
        deliver(stereoBlock(1.0f, 0.1f));
        QTRY_COMPARE(levels->channels().size(), 2);
        QCOMPARE(levels->channels().at(0).average, 0.0f);
        QCOMPARE(levels->channels().at(0).peak, 0.0f);
        QVERIFY(std::abs(levels->channels().at(1).peak - (-20.0f)) < 0.001f);
        // Silence drops the average to the -60 floor while the left peak holds at 0.
        deliver(stereoBlock(0.0f, 0.0f));
        QTRY_COMPARE(levels->channels().at(0).average, -60.0f);
        QCOMPARE(levels->channels().at(0).peak, 0.0f); // held
        // Reset drops the markers at once, keeping the bars.
        levels->requestPeakReset();
        // Only the peak markers drop to -60 after the reset; averages are left as they were.
        QTRY_COMPARE(levels->channels().at(0).peak, -60.0f);
        QCOMPARE(levels->channels().at(1).peak, -60.0f);
        // 0.5 is 20·log10(0.5) ≈ -6.02 dB, so the new peak rises above -7.
        deliver(stereoBlock(0.5f, 0.5f));
        QTRY_VERIFY(levels->channels().at(0).peak > -7.0f);

        closeAndWait(*recorder);
        QVERIFY(!levels->active());
        QVERIFY(levels->channels().isEmpty());
        // A reset after close must not restart publishing; three meter periods give any stray
        // timer time to fire.
        levels->requestPeakReset();
        QTest::qWait(3 * CameraRecorder::meterPeriodMs);
        QVERIFY(!levels->active());
        QVERIFY(levels->channels().isEmpty());
    }

    // Closing while a file is being written tears the session down in a fixed order and tells
    // nothing more.
    void closeRunsItsHopsInOrderAndGoesQuiet()
    {
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, m_mic, RecordingResolution::hd720),
                 std::nullopt);
        FakeCaptureSession &s = session(3);
        // finishOnStop false so the file does not end on its own during close; the test ends it by
        // hand below.
        s.finishOnStop = false;
        recorder->record(QStringLiteral("/t/take.mov"), takeEncoder);
        QTRY_VERIFY(!s.recordingPath.isEmpty());
        s.confirmStart();
        QTRY_COMPARE(recorded.events, QStringList({"Recording"}));
        // Clearing the calls leaves only those close makes.
        s.calls.clear();

        bool closed = false;
        recorder->close([&closed] { closed = true; });
        // isClosing and the meter's stop take effect at once, before the queued steps run.
        QVERIFY(recorder->isClosing());
        QVERIFY(!recorder->audioLevels()->active());
        // The platform still ends the file after close began: nothing is told.
        s.finish(std::nullopt);
        s.runtimeErrorHandler = {};
        QTRY_VERIFY(closed);
        // Exactly these four calls in this order; no stopRecording is among them.
        QCOMPARE(s.calls, QStringList({"clearMeterDelegate", "clearRuntimeErrorHandler",
                                       "stopRunning", "removeAllInputsAndOutputs"}));
        QVERIFY(!recorder->persistentPreview()->isBound());
        // Waits three meter periods so any late publication, event or diagnostic would have
        // appeared.
        QTest::qWait(3 * CameraRecorder::meterPeriodMs);
        QCOMPARE(recorded.events, QStringList({"Recording"}));
        QVERIFY(recorded.diagnostics.isEmpty());
    }

    // A close queued behind a prepare that is still running lets prepare answer success first, yet
    // the preview is never bound.
    void closeBeforeTheSessionRunsKeepsThePreviewUnbound()
    {
        m_platform.configureSession = [](FakeCaptureSession &s) {
            s.presetSupported = [](RecordingResolution, int) {
                QThread::msleep(50); // the queue is still busy when close begins
                return true;
            };
        };
        auto recorder = make(3, nullptr);
        std::optional<std::optional<QString>> answer;
        recorder->prepare(m_camera, std::nullopt, nullptr, RecordingResolution::hd720,
                          [&answer](std::optional<QString> e) { answer = e; });
        bool closed = false;
        recorder->close([&closed] { closed = true; });
        QTRY_VERIFY(closed);
        // prepare's completion has run by the time close's completion does.
        QVERIFY(answer.has_value());
        QCOMPARE(*answer, std::nullopt); // still success
        QVERIFY(!recorder->persistentPreview()->isBound());
    }

    // One feed, two hosts: the feed belongs to one host at a time, and each attach that changes
    // host adds a diagnostic.
    void previewMovesBetweenHosts()
    {
        Recorded recorded;
        auto recorder = make(3, &recorded);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        CameraPreviewView first, second;
        PreviewFeed *feed = recorder->previewFeed();
        // The feed is also exposed as the previewFeed Qt property, the route QML uses.
        QCOMPARE(recorder->property("previewFeed").value<PreviewFeed *>(), feed);
        first.setPreviewFeed(feed);
        QCOMPARE(first.feed(), feed);
        QCOMPARE(feed->host(), &first);
        first.usePreviewFeed(feed); // a refresh: no move, no note
        // Diagnostics traced: first.setPreviewFeed adds 1, the refresh on the same host adds none,
        // second.setPreviewFeed makes 2, and first.usePreviewFeed taking it back makes 3.
        QCOMPARE(recorded.diagnostics.size(), 1);
        second.setPreviewFeed(feed);
        QCOMPARE(feed->host(), &second);
        QCOMPARE(first.feed(), feed); // the old host keeps its reference, shows black
        first.usePreviewFeed(feed);
        QCOMPARE(feed->host(), &first);
        QCOMPARE(
            recorded.diagnostics,
            QStringList(
                3, QStringLiteral("Preview host attached; existing capture connection retained.")));

        // A frame is shown only by the current host.
        feed->setFrame(QImage(640, 360, QImage::Format_RGB32));
        QVERIFY(first.showingPicture());
        QVERIFY(!second.showingPicture());
        // Detaching leaves the feed with no host and the view without a picture.
        first.detachVisualPreview();
        QCOMPARE(feed->host(), nullptr);
        QVERIFY(!first.showingPicture());

        // Attaching second after the detach is the fourth note; after close the feed has no host
        // and a further attach adds none, so the count stays at 4.
        second.usePreviewFeed(feed);
        closeAndWait(*recorder);
        QCOMPARE(feed->host(), nullptr);
        // A closed recorder says nothing more when a view shows its feed.
        first.usePreviewFeed(feed);
        QCOMPARE(recorded.diagnostics.size(), 4);
    }

    // The view is registered in the Orvendel QML module and takes its feed and logo through
    // properties.
    void previewHostIsAQmlType()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Orvendel\nCameraPreviewView { width: 320; height: 180 }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *view = qobject_cast<CameraPreviewView *>(object.get());
        QVERIFY(view);
        QVERIFY(!view->showingPicture());

        // A feed given through the property is taken on the spot.
        auto recorder = make(3, nullptr);
        QCOMPARE(prepare(*recorder, m_camera, std::nullopt, nullptr, RecordingResolution::hd720),
                 std::nullopt);
        // Setting the QVariant from the recorder's property attaches the view at once; a null feed
        // detaches it.
        view->setProperty("previewFeed", recorder->property("previewFeed"));
        QCOMPARE(recorder->previewFeed()->host(), view);
        view->setProperty("previewFeed", QVariant::fromValue<PreviewFeed *>(nullptr));
        QCOMPARE(recorder->previewFeed()->host(), nullptr);

        // So is a logo, as the studio's logos list holds it.
        const LogoOverlay logo(logoImage(), QStringLiteral("logo"), LogoPosition::topLeft, 0.18,
                               true);
        view->setProperty("logo", QVariant::fromValue(logo));
        QCOMPARE(view->logo(), logo);
        // An empty QVariant resets the logo to a default LogoOverlay.
        view->setProperty("logo", QVariant());
        QCOMPARE(view->logo(), LogoOverlay());
        closeAndWait(*recorder);
    }

    // Once a picture is showing, the logo is placed within the fitted picture rather than the
    // whole view.
    void previewLogoSitsOnThePicture()
    {
        CameraPreviewView view;
        view.setSize(QSizeF(400, 300)); // a 4:3 card
        PreviewFeed feed;
        view.usePreviewFeed(&feed);
        view.setLogo(
            LogoOverlay(logoImage(), QStringLiteral("logo"), LogoPosition::topLeft, 0.18, true));
        // Before any picture the logo is placed on the whole view.
        QCOMPARE(view.pictureRect(), QRectF(0, 0, 400, 300));
        QCOMPARE(view.logoRect().topLeft(), QPointF(9, 9));
        feed.setBound(true);
        // A 16:9 frame in a 400×300 view fits at width 400 and height 400·9/16 = 225, centred at
        // (300 − 225)/2 = 37.5.
        feed.setFrame(QImage(640, 360, QImage::Format_RGB32)); // 16:9
        QCOMPARE(view.pictureRect(), QRectF(0, 37.5, 400, 225));
        const QRectF logo = view.logoRect();
        QVERIFY(view.pictureRect().contains(logo));
        // The logo's width is 0.18 of the 400-wide picture, 72.
        QCOMPARE(logo.width(), 400 * 0.18);
        // A logo with no image gets an empty rect.
        view.setLogo(LogoOverlay(std::nullopt, QString(), LogoPosition::topLeft, 0.18, true));
        QVERIFY(view.logoRect().isEmpty());
    }
};

// QTEST_MAIN supplies main() for this class; the moc include that follows is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestCameraRecorder)
#include "tst_camera_recorder.moc"
