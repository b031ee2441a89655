#include "capture/gst_capture_session.h"

#include "capture/encoder_settings.h"
#include "capture/gst_capture_device.h"
#include "capture/gst_capture_session_preview.h"
#include "capture/gst_media_platform.h"
#include "capture/gst_pipeline_errors.h"
#include "capture/gst_pipeline_graph.h"
#include "capture/gst_recording_branch.h"
#include "capture/x11_displays.h"
#include "platform/logging.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>
#include <gst/video/video.h>

#include <QRect>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvendel {

namespace {

// How long a source may take to deliver its first picture after start.
constexpr auto firstPictureTimeout = std::chrono::seconds(10);
// How long a file may take to be completed when the session stops.
constexpr auto fileCompletionTimeout = std::chrono::seconds(10);
// Files asked for together start at the same instant a little later than
// the request: time for every recorder to add its file branch first, so that
// none misses the first pictures and their timecodes line up.
constexpr GstClockTime recordingStartLead = 100 * GST_MSECOND;

// The preview shows a picture at most this often (a little under 1/15 s, so
// a 30 fps source gives every other picture).
constexpr GstClockTime previewInterval = 60 * GST_MSECOND;

// Codes of the errors this adapter reports itself, in its own domain.
constexpr int noMediaWrittenCode = -11805;
constexpr int recordingFailedCode = -11800;

PlatformError formatChangedError()
{
    PlatformError error =
        platformError(mediaErrorDomain, sessionConfigurationChangedCode,
                      QStringLiteral("The source changed its format during the recording."));
    // The file was ended cleanly at the change: complete and playable.
    error.recordingSuccessfullyFinished = true;
    return error;
}

} // namespace

class GstSessionCore : public std::enable_shared_from_this<GstSessionCore>
{
public:
    enum class Phase { configuring, starting, running, stopped };
    enum class Picture { none, camera, screen };

    explicit GstSessionCore(int index) : index(index) {}

    const int index;
    GstElementPtr pipeline;

    // Configuration: the recorder's queue only.
    Picture picture = Picture::none;
    GstElement *pictureSource = nullptr; // owned by the pipeline
    std::shared_ptr<const GstCaptureDevice> camera;
    QRect screenRect;
    double screenScale = 1.0;
    int screenFpsN = 30;
    int screenFpsD = 1;
    bool pictureAdded = false;
    std::optional<SessionPreset> preset;
    GstElement *microphoneSource = nullptr; // owned by the pipeline
    bool microphoneAdded = false;
    bool movieOutputAdded = false;
    bool meterOutputAdded = false;
    bool built = false;
    QSize pictureSize;
    int fpsN = 30;
    int fpsD = 1;
    double registeredPixelRate = 0;

    // Shared with streaming threads, the bus and GStreamer's worker threads.
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::configuring;
    bool firstPicture = false;
    // One failure makes several messages (the element's error, its source's
    // "internal data stream error", the end of stream): the first is told.
    bool runtimeFailureReported = false;
    std::optional<PlatformError> pendingError; // while configuring or starting
    std::function<void(std::optional<PlatformError>)> runtimeHandler;
    std::function<void(const AudioBlock &)> meterDelegate;
    SerialQueue *meterQueue = nullptr;
    PreviewFeed *feed = nullptr;
    std::shared_ptr<GstPreviewConverter> previewConverter = std::make_shared<GstPreviewConverter>();
    std::shared_ptr<GstRecordingBranch> recording;
    CaptureSession::RecordingDelegate recordingDelegate;
    bool teardownScheduled = false;
    GstElement *videoTee = nullptr; // owned by the pipeline
    GstElement *audioTee = nullptr;

    void handleMessage(GstMessage *message);
    void reportRuntimeError(std::optional<PlatformError> error);
    void scheduleFileEnd(const std::shared_ptr<GstRecordingBranch> &branch,
                         std::optional<PlatformError> error);
    void finishFile(const std::shared_ptr<GstRecordingBranch> &branch,
                    std::optional<PlatformError> error);
    void stopFile();
    void deliverPreview(GstAppSink *sink);
    void deliverMeterBlock(GstAppSink *sink);
    bool build();
    void unregisterLoad();
};

// ---- Bus --------------------------------------------------------------------

namespace {

GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    if (auto core = static_cast<std::weak_ptr<GstSessionCore> *>(data)->lock())
        core->handleMessage(message);
    // Nothing waits on the bus: every message is handled right here.
    return GST_BUS_DROP;
}

} // namespace

void GstSessionCore::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "GstBinForwarded"))
            break;
        GstMessage *raw = nullptr;
        gst_structure_get(s, "message", GST_TYPE_MESSAGE, &raw, nullptr);
        GstMessagePtr inner(raw);
        if (!inner || GST_MESSAGE_TYPE(inner.get()) != GST_MESSAGE_EOS)
            break;
        std::shared_ptr<GstRecordingBranch> branch;
        {
            std::lock_guard lock(mutex);
            branch = recording;
        }
        // The file sink has written its last byte: the file is complete.
        if (branch && branch->contains(GST_MESSAGE_SRC(inner.get())) &&
            GST_IS_BASE_SINK(GST_MESSAGE_SRC(inner.get())))
            scheduleFileEnd(branch, std::nullopt);
        break;
    }
    case GST_MESSAGE_ERROR: {
        const PlatformError error = platformErrorFromMessage(message);
        std::shared_ptr<GstRecordingBranch> branch;
        Phase current;
        bool report = false;
        {
            std::lock_guard lock(mutex);
            branch = recording;
            current = phase;
            const bool inFile = branch && branch->contains(GST_MESSAGE_SRC(message));
            if (!inFile && (current == Phase::configuring || current == Phase::starting) &&
                !pendingError)
                pendingError = error;
            if (!inFile && current == Phase::running && !runtimeFailureReported)
                report = runtimeFailureReported = true;
        }
        if (branch && branch->contains(GST_MESSAGE_SRC(message))) {
            scheduleFileEnd(branch, error);
        } else if (current == Phase::running) {
            if (report)
                reportRuntimeError(error);
        } else {
            changed.notify_all();
        }
        break;
    }
    case GST_MESSAGE_WARNING:
        platformErrorFromMessage(message); // logged
        break;
    case GST_MESSAGE_EOS: {
        // Every sink ended: the sources stopped delivering.
        bool running;
        {
            std::lock_guard lock(mutex);
            running = phase == Phase::running && !runtimeFailureReported;
            runtimeFailureReported = true;
        }
        qCWarning(lcCapture) << "Capture pipeline" << index << "reached its end.";
        if (running)
            reportRuntimeError(std::nullopt);
        break;
    }
    default:
        break;
    }
}

void GstSessionCore::reportRuntimeError(std::optional<PlatformError> error)
{
    std::weak_ptr<GstSessionCore> weak = weak_from_this();
    onMainQueue([weak, error] {
        auto core = weak.lock();
        if (!core)
            return;
        std::function<void(std::optional<PlatformError>)> handler;
        {
            std::lock_guard lock(core->mutex);
            handler = core->runtimeHandler;
        }
        if (handler)
            handler(error);
    });
}

// ---- Files ------------------------------------------------------------------

namespace {

struct FileEndJob
{
    std::weak_ptr<GstSessionCore> core;
    std::shared_ptr<GstRecordingBranch> branch;
    std::optional<PlatformError> error;
};

} // namespace

void GstSessionCore::scheduleFileEnd(const std::shared_ptr<GstRecordingBranch> &branch,
                                     std::optional<PlatformError> error)
{
    {
        std::lock_guard lock(mutex);
        if (recording != branch || teardownScheduled)
            return;
        teardownScheduled = true;
    }
    // The bin cannot be shut down from its own streaming threads.
    auto *job = new FileEndJob{weak_from_this(), branch, std::move(error)};
    gst_element_call_async(
        pipeline.get(),
        [](GstElement *, gpointer data) {
            auto *job = static_cast<FileEndJob *>(data);
            if (auto core = job->core.lock())
                core->finishFile(job->branch, job->error);
        },
        job, [](gpointer data) { delete static_cast<FileEndJob *>(data); });
}

void GstSessionCore::finishFile(const std::shared_ptr<GstRecordingBranch> &branch,
                                std::optional<PlatformError> error)
{
    CaptureSession::RecordingDelegate delegate;
    {
        std::lock_guard lock(mutex);
        if (recording != branch)
            return;
        delegate = std::move(recordingDelegate);
        recordingDelegate = {};
    }
    branch->detach();
    if (!error && branch->formatChangedMidFile())
        error = formatChangedError();
    if (!error && !branch->wrotePicture())
        error =
            platformError(mediaErrorDomain, noMediaWrittenCode,
                          QStringLiteral("The recording ended before any picture was written."));
    qCInfo(lcCapture).noquote() << "Recorder" << index << "file complete"
                                << (error ? QStringLiteral("with: ") + error->description
                                          : QStringLiteral("without error"));
    {
        std::lock_guard lock(mutex);
        recording.reset();
        teardownScheduled = false;
    }
    changed.notify_all();
    if (delegate.didFinish)
        delegate.didFinish(error);
}

void GstSessionCore::stopFile()
{
    std::shared_ptr<GstRecordingBranch> branch;
    {
        std::lock_guard lock(mutex);
        branch = recording;
    }
    if (branch)
        branch->requestStop();
}

// ---- Outputs ------------------------------------------------------------------

void GstSessionCore::deliverPreview(GstAppSink *sink)
{
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample || !gst_sample_get_buffer(sample.get()))
        return;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return;
    auto picture = std::make_shared<GstPreviewPicture>(std::move(sample), info, previewConverter);
    std::lock_guard lock(mutex);
    if (feed)
        feed->setPicture(std::move(picture));
}

void GstSessionCore::deliverMeterBlock(GstAppSink *sink)
{
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return;
    AudioBlock block;
    GstAudioInfo info;
    if (GstCaps *caps = gst_sample_get_caps(sample.get());
        caps && gst_audio_info_from_caps(&info, caps)) {
        block.hasFormat = true;
        block.isLinearPCM = true;
        block.isFloat = GST_AUDIO_INFO_IS_FLOAT(&info);
        block.isNonInterleaved = GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;
        block.bitsPerChannel = GST_AUDIO_INFO_WIDTH(&info);
        block.channelsPerFrame = GST_AUDIO_INFO_CHANNELS(&info);
    }
    if (GstBuffer *buffer = gst_sample_get_buffer(sample.get())) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            block.hasData = true;
            block.data = QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
        }
    }
    // Posted under the lock: once the delegate is detached, nothing more
    // reaches the recorder's queue.
    std::lock_guard lock(mutex);
    if (meterDelegate && meterQueue)
        meterQueue->async([delegate = meterDelegate, block] { delegate(block); });
}

// ---- Building -------------------------------------------------------------------

namespace {

GstFlowReturn onPreviewSample(GstAppSink *sink, gpointer data)
{
    if (auto core = static_cast<std::weak_ptr<GstSessionCore> *>(data)->lock())
        core->deliverPreview(sink);
    return GST_FLOW_OK;
}

GstFlowReturn onMeterSample(GstAppSink *sink, gpointer data)
{
    if (auto core = static_cast<std::weak_ptr<GstSessionCore> *>(data)->lock())
        core->deliverMeterBlock(sink);
    return GST_FLOW_OK;
}

void deleteWeakCore(gpointer data)
{
    delete static_cast<std::weak_ptr<GstSessionCore> *>(data);
}

GstPadProbeReturn onFirstPicture(GstPad *, GstPadProbeInfo *, gpointer data)
{
    if (auto core = static_cast<std::weak_ptr<GstSessionCore> *>(data)->lock()) {
        {
            std::lock_guard lock(core->mutex);
            core->firstPicture = true;
        }
        core->changed.notify_all();
    }
    return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn thinPreview(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *lastKept = static_cast<GstClockTime *>(data);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(*lastKept) && pts > *lastKept &&
        pts - *lastKept < previewInterval)
        return GST_PAD_PROBE_DROP;
    *lastKept = pts;
    return GST_PAD_PROBE_OK;
}

// videoconvertscale does both in one pass where it exists (GStreamer 1.22).
bool addConvertScale(GstBin *bin, GstElement **first, GstElement **last)
{
    if (elementAvailable("videoconvertscale")) {
        *first = *last = addElement(bin, "videoconvertscale");
        return *first;
    }
    *first = addElement(bin, "videoconvert");
    *last = addElement(bin, "videoscale");
    return *first && *last && gst_element_link(*first, *last);
}

} // namespace

bool GstSessionCore::build()
{
    GstBin *bin = GST_BIN(pipeline.get());
    const auto fail = [this](const char *why) {
        qCWarning(lcCapture) << "Capture pipeline" << index << "cannot be built:" << why;
        return false;
    };
    if (!pictureSource || !pictureAdded)
        return fail("no picture input");

    // Picture source, delivering pictureSize.
    GstElement *pictureEnd = nullptr;
    bool chosenCameraRate = false;
    if (picture == Picture::screen) {
        pictureSize = scaledPictureSize(screenRect.size(), screenScale);
        fpsN = screenFpsN;
        fpsD = screenFpsD;
        GstElement *rate = addCapsFilter(
            bin, QStringLiteral("video/x-raw, framerate=(fraction)%1/%2").arg(fpsN).arg(fpsD),
            "screen-rate");
        GstElement *first = nullptr;
        if (!rate || !addConvertScale(bin, &first, &pictureEnd) ||
            !gst_element_link_many(pictureSource, rate, first, nullptr))
            return fail("screen source");
    } else {
        pictureSize = targetSize(preset.value_or(SessionPreset::preset1280x720));
        GstCapsPtr capabilities = camera->capabilities();
        const CameraFormat format =
            chooseCameraFormat(capabilities.get(), pictureSize).value_or(CameraFormat{});
        const QString size = QStringLiteral("width=(int)%1, height=(int)%2")
                                 .arg(pictureSize.width())
                                 .arg(pictureSize.height());
        const QString rate =
            format.fpsN > 0
                ? QStringLiteral(", framerate=(fraction)%1/%2").arg(format.fpsN).arg(format.fpsD)
                : QString();
        fpsN = format.fpsN > 0 ? format.fpsN : 30;
        fpsD = format.fpsN > 0 ? format.fpsD : 1;
        chosenCameraRate = format.fpsN > 0;
        if (format.jpeg) {
            GstElement *caps =
                addCapsFilter(bin, QStringLiteral("image/jpeg, ") + size + rate, "camera-format");
            pictureEnd = addElement(bin, "jpegdec");
            if (!caps || !pictureEnd ||
                !gst_element_link_many(pictureSource, caps, pictureEnd, nullptr))
                return fail("camera source (JPEG)");
        } else {
            // I420 when the camera can, since the encoder takes it as it is.
            pictureEnd = addCapsFilter(bin,
                                       QStringLiteral("video/x-raw, format=(string)I420, ") + size +
                                           rate + QStringLiteral("; video/x-raw, ") + size + rate,
                                       "camera-format");
            if (!pictureEnd || !gst_element_link(pictureSource, pictureEnd))
                return fail("camera source");
        }
    }
    if (picture == Picture::screen) {
        GstElement *format = addCapsFilter(
            bin,
            QStringLiteral("video/x-raw, format=(string)I420, width=(int)%1, height=(int)%2, "
                           "pixel-aspect-ratio=(fraction)1/1")
                .arg(pictureSize.width())
                .arg(pictureSize.height()),
            "screen-format");
        if (!format || !gst_element_link(pictureEnd, format))
            return fail("screen scaling");
        pictureEnd = format;
    }

    // A constant frame rate: sources deliver pictures with some jitter, and
    // late ones now and then; editors (and the frame count) want every
    // picture exactly one frame after the last, repeating one when a source
    // falls behind.
    if (fpsN > 0 && (picture == Picture::screen || chosenCameraRate)) {
        GstElement *rate = addElement(bin, "videorate", "picture-rate");
        GstElement *rateCaps = addCapsFilter(
            bin, QStringLiteral("video/x-raw, framerate=(fraction)%1/%2").arg(fpsN).arg(fpsD),
            "picture-rate-format");
        if (!rate || !rateCaps || !gst_element_link_many(pictureEnd, rate, rateCaps, nullptr))
            return fail("frame rate");
        g_object_set(rate, "skip-to-first", TRUE, nullptr);
        pictureEnd = rateCaps;
    }

    videoTee = addElement(bin, "tee", "video-tee");
    if (!videoTee || !gst_element_link(pictureEnd, videoTee))
        return fail("video tee");
    g_object_set(videoTee, "allow-not-linked", TRUE, nullptr);
    {
        GstPadPtr teeIn(gst_element_get_static_pad(videoTee, "sink"));
        gst_pad_add_probe(teeIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &onFirstPicture,
                          new std::weak_ptr<GstSessionCore>(weak_from_this()), &deleteWeakCore);
    }

    // Preview: the pictures themselves, about fifteen a second, handed to
    // the feed without conversion; a view converts the one it shows, at the
    // size it shows it. Never in the way of the capture: the sink drops
    // rather than waits.
    GstElement *previewSink = addElement(bin, "appsink", "preview");
    if (!previewSink || !gst_element_link(videoTee, previewSink))
        return fail("preview");
    g_object_set(previewSink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "qos",
                 FALSE, "enable-last-sample", FALSE, nullptr);
    {
        GstPadPtr previewIn(gst_element_get_static_pad(previewSink, "sink"));
        gst_pad_add_probe(previewIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &thinPreview,
                          new GstClockTime(GST_CLOCK_TIME_NONE),
                          [](gpointer p) { delete static_cast<GstClockTime *>(p); });
    }
    GstAppSinkCallbacks previewCallbacks{};
    previewCallbacks.new_sample = &onPreviewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks,
                               new std::weak_ptr<GstSessionCore>(weak_from_this()),
                               &deleteWeakCore);

    // Microphone, as 48 kHz float samples for both the meter and the file.
    if (microphoneSource && microphoneAdded) {
        GstElement *convert = addElement(bin, "audioconvert", "audio-convert");
        GstElement *resample = addElement(bin, "audioresample", "audio-resample");
        GstElement *caps = addCapsFilter(
            bin,
            QStringLiteral("audio/x-raw, format=(string)F32LE, layout=(string)interleaved, "
                           "rate=(int)48000"),
            "audio-format");
        audioTee = addElement(bin, "tee", "audio-tee");
        if (!convert || !resample || !caps || !audioTee ||
            !gst_element_link_many(microphoneSource, convert, resample, caps, audioTee, nullptr))
            return fail("microphone");
        g_object_set(audioTee, "allow-not-linked", TRUE, nullptr);
        if (meterOutputAdded) {
            GstElement *meterQueue = addElement(bin, "queue", "meter-queue");
            GstElement *meterSink = addElement(bin, "appsink", "meter");
            if (!meterQueue || !meterSink ||
                !gst_element_link_many(audioTee, meterQueue, meterSink, nullptr))
                return fail("meter");
            g_object_set(meterQueue, "leaky", 2 /* downstream */, "max-size-buffers", 0u,
                         "max-size-bytes", 0u, "max-size-time", guint64(GST_SECOND), nullptr);
            g_object_set(meterSink, "sync", FALSE, "max-buffers", 16u, "drop", TRUE,
                         "enable-last-sample", FALSE, nullptr);
            GstAppSinkCallbacks meterCallbacks{};
            meterCallbacks.new_sample = &onMeterSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(meterSink), &meterCallbacks,
                                       new std::weak_ptr<GstSessionCore>(weak_from_this()),
                                       &deleteWeakCore);
        }
    }
    built = true;
    return true;
}

void GstSessionCore::unregisterLoad()
{
    if (registeredPixelRate > 0)
        EncoderLoadRegistry::remove(registeredPixelRate);
    registeredPixelRate = 0;
}

// ---- Session ----------------------------------------------------------------------

GstCaptureSession::GstCaptureSession(int index) : m_core(std::make_shared<GstSessionCore>(index))
{
    ensureGstreamer();
    const QByteArray name = "recorder-" + QByteArray::number(index);
    m_core->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(name.constData()))));
    // Every recorder runs on the system's monotonic clock, so running times
    // convert to one shared time line (and to the wall clock).
    GstPtr<GstClock> clock(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(m_core->pipeline.get()), clock.get());
    GstBusPtr bus(gst_element_get_bus(m_core->pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &onBusMessage, new std::weak_ptr<GstSessionCore>(m_core),
                             &deleteWeakCore);
    m_core->feed = &m_feed;
}

GstCaptureSession::~GstCaptureSession()
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->feed = nullptr;
        m_core->meterDelegate = {};
        m_core->meterQueue = nullptr;
        m_core->runtimeHandler = {};
    }
    stopRunning();
    GstBusPtr bus(gst_element_get_bus(m_core->pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

GstElement *GstCaptureSession::pipeline() const
{
    return m_core->pipeline.get();
}

void GstCaptureSession::beginConfiguration() {}

void GstCaptureSession::commitConfiguration() {}

bool GstCaptureSession::createScreenInput(quint32 displayID)
{
    std::optional<X11Display> display;
    for (const X11Display &d : x11Displays()) {
        if (d.displayID == displayID)
            display = d;
    }
    if (!display || display->geometry.isEmpty() || !elementAvailable("ximagesrc"))
        return false;
    GstElement *source = addElement(GST_BIN(m_core->pipeline.get()), "ximagesrc", "screen");
    if (!source)
        return false;
    const QRect r = display->geometry;
    g_object_set(source, "display-name", qgetenv("DISPLAY").constData(), "startx", guint(r.x()),
                 "starty", guint(r.y()), "endx", guint(r.x() + r.width() - 1), "endy",
                 guint(r.y() + r.height() - 1), "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    m_core->picture = GstSessionCore::Picture::screen;
    m_core->pictureSource = source;
    m_core->screenRect = r;
    return true;
}

void GstCaptureSession::setScreenMinFrameDuration(int value, int timescale)
{
    if (value > 0 && timescale > 0) {
        m_core->screenFpsN = timescale;
        m_core->screenFpsD = value;
    }
}

void GstCaptureSession::setScreenCapturesCursor(bool capturesCursor)
{
    if (m_core->picture == GstSessionCore::Picture::screen && m_core->pictureSource)
        g_object_set(m_core->pictureSource, "show-pointer", gboolean(capturesCursor), nullptr);
}

void GstCaptureSession::setScreenScaleFactor(double factor)
{
    m_core->screenScale = factor > 0 ? factor : 1.0;
}

namespace {

// Creates a device's element inside the pipeline and opens it (READY), so a
// device that is busy or not permitted is refused here, with its own text.
std::optional<PlatformError> openDevice(GstSessionCore &core, const CaptureDevicePtr &device,
                                        GstElement **out,
                                        std::shared_ptr<const GstCaptureDevice> *gstDevice)
{
    auto capture = std::dynamic_pointer_cast<const GstCaptureDevice>(device);
    if (!capture)
        return platformError(mediaErrorDomain, recordingFailedCode,
                             QStringLiteral("This device cannot be captured."));
    QString why;
    GstElementPtr element = capture->createElement(&why);
    if (!element)
        return platformError(mediaErrorDomain, recordingFailedCode,
                             why.isEmpty() ? QStringLiteral("This device cannot be opened.") : why);
    {
        std::lock_guard lock(core.mutex);
        core.pendingError.reset();
    }
    GstBin *bin = GST_BIN(core.pipeline.get());
    gst_bin_add(bin, element.get());
    if (gst_element_set_state(element.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        std::optional<PlatformError> error;
        {
            std::lock_guard lock(core.mutex);
            error = std::exchange(core.pendingError, std::nullopt);
        }
        gst_element_set_state(element.get(), GST_STATE_NULL);
        gst_bin_remove(bin, element.get());
        return error ? *error
                     : platformError(mediaErrorDomain, recordingFailedCode,
                                     QStringLiteral("This device cannot be opened."));
    }
    *out = element.get();
    if (gstDevice)
        *gstDevice = capture;
    return std::nullopt;
}

} // namespace

std::optional<PlatformError> GstCaptureSession::createCameraInput(const CaptureDevicePtr &camera)
{
    GstElement *element = nullptr;
    std::shared_ptr<const GstCaptureDevice> device;
    if (auto error = openDevice(*m_core, camera, &element, &device))
        return error;
    m_core->picture = GstSessionCore::Picture::camera;
    m_core->pictureSource = element;
    m_core->camera = device;
    return std::nullopt;
}

bool GstCaptureSession::canAddPictureInput()
{
    return m_core->pictureSource && !m_core->pictureAdded;
}

void GstCaptureSession::addPictureInput()
{
    m_core->pictureAdded = true;
}

bool GstCaptureSession::canSetSessionPreset(SessionPreset preset)
{
    switch (m_core->picture) {
    case GstSessionCore::Picture::none:
        return false;
    case GstSessionCore::Picture::screen:
        // A display is scaled to fit whatever size is asked for.
        return true;
    case GstSessionCore::Picture::camera:
        break;
    }
    if (preset == SessionPreset::high)
        return true;
    GstCapsPtr capabilities = m_core->camera->capabilities();
    return chooseCameraFormat(capabilities.get(), targetSize(preset)).has_value();
}

void GstCaptureSession::setSessionPreset(SessionPreset preset)
{
    m_core->preset = preset;
}

std::optional<PlatformError>
GstCaptureSession::createMicrophoneInput(const CaptureDevicePtr &microphone)
{
    GstElement *element = nullptr;
    if (auto error = openDevice(*m_core, microphone, &element, nullptr))
        return error;
    m_core->microphoneSource = element;
    return std::nullopt;
}

bool GstCaptureSession::canAddMicrophoneInput()
{
    return m_core->microphoneSource && !m_core->microphoneAdded &&
           elementAvailable("audioconvert") && elementAvailable("audioresample");
}

void GstCaptureSession::addMicrophoneInput()
{
    m_core->microphoneAdded = true;
}

bool GstCaptureSession::canAddMovieOutput()
{
    if (m_core->movieOutputAdded)
        return false;
    for (const char *factory : {"qtmux", "h264parse", "filesink", "videoconvert", "queue"}) {
        if (!elementAvailable(factory))
            return false;
    }
    if (m_core->microphoneAdded &&
        (!elementAvailable("avenc_aac") || !elementAvailable("aacparse")))
        return false;
    return elementAvailable("x264enc") || h264Encoder().hardware;
}

void GstCaptureSession::addMovieOutput()
{
    m_core->movieOutputAdded = true;
}

bool GstCaptureSession::canAddMeterOutput()
{
    return !m_core->meterOutputAdded && elementAvailable("appsink");
}

void GstCaptureSession::addMeterOutput()
{
    m_core->meterOutputAdded = true;
}

void GstCaptureSession::setMeterDelegate(std::function<void(const AudioBlock &)> delegate,
                                         SerialQueue *queue)
{
    std::lock_guard lock(m_core->mutex);
    m_core->meterDelegate = delegate ? std::move(delegate) : nullptr;
    m_core->meterQueue = m_core->meterDelegate ? queue : nullptr;
}

void GstCaptureSession::setRuntimeErrorHandler(
    std::function<void(std::optional<PlatformError>)> handler)
{
    std::lock_guard lock(m_core->mutex);
    m_core->runtimeHandler = std::move(handler);
}

void GstCaptureSession::startRunning()
{
    GstSessionCore &core = *m_core;
    {
        std::lock_guard lock(core.mutex);
        if (core.phase == GstSessionCore::Phase::running)
            return;
        core.phase = GstSessionCore::Phase::starting;
        core.pendingError.reset();
        core.firstPicture = false;
        core.runtimeFailureReported = false;
    }
    const auto failed = [&core](const QString &why) {
        qCWarning(lcCapture).noquote()
            << "Capture pipeline" << core.index << "did not start:" << why;
        gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
        std::lock_guard lock(core.mutex);
        core.phase = GstSessionCore::Phase::stopped;
    };
    if (!core.built && !core.build())
        return failed(QStringLiteral("the pipeline could not be built"));
    // Probed (and logged) once per process, and the recording's plugins
    // loaded, before the first file needs them.
    const H264Encoder encoder = h264Encoder();
    preloadElements({encoder.factory.toLatin1().constData(), "h264parse", "qtmux", "filesink",
                     "videoconvert", "avenc_aac", "aacparse", "audioconvert"});

    // A display server that is briefly too busy to take one more connection
    // refuses the screen source now and then: one more try for a screen.
    const int attempts = core.picture == GstSessionCore::Picture::screen ? 2 : 1;
    std::unique_lock lock(core.mutex, std::defer_lock);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            qCInfo(lcCapture) << "Capture pipeline" << core.index << "starts again";
            gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::lock_guard reset(core.mutex);
            core.pendingError.reset();
            core.firstPicture = false;
        }
        if (gst_element_set_state(core.pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE &&
            attempt == attempts)
            return failed(QStringLiteral("the pipeline refused to play"));
        lock.lock();
        core.changed.wait_for(lock, firstPictureTimeout, [&core] {
            return core.firstPicture || core.pendingError.has_value();
        });
        if (core.firstPicture && !core.pendingError)
            break;
        const QString why = core.pendingError ? core.pendingError->description
                                              : QStringLiteral("no picture arrived");
        lock.unlock();
        if (attempt == attempts)
            return failed(why);
        qCWarning(lcCapture).noquote()
            << "Capture pipeline" << core.index << "failed to start:" << why;
    }
    core.phase = GstSessionCore::Phase::running;
    lock.unlock();
    core.registeredPixelRate =
        double(core.pictureSize.width()) * core.pictureSize.height() * core.fpsN / core.fpsD;
    EncoderLoadRegistry::add(core.registeredPixelRate);
    qCInfo(lcCapture) << "Capture pipeline" << core.index << "runs at" << core.pictureSize
                      << core.fpsN << '/' << core.fpsD << "fps"
                      << (core.microphoneAdded ? "with a microphone" : "without a microphone");
}

bool GstCaptureSession::isRunning()
{
    std::lock_guard lock(m_core->mutex);
    return m_core->phase == GstSessionCore::Phase::running;
}

void GstCaptureSession::stopRunning()
{
    GstSessionCore &core = *m_core;
    std::shared_ptr<GstRecordingBranch> branch;
    {
        std::lock_guard lock(core.mutex);
        branch = core.recording;
    }
    if (branch) {
        // Finish the file properly before the sources stop.
        branch->requestStop();
        std::unique_lock lock(core.mutex);
        if (!core.changed.wait_for(lock, fileCompletionTimeout,
                                   [&core] { return !core.recording; })) {
            lock.unlock();
            qCWarning(lcCapture) << "Recorder" << core.index
                                 << "file did not complete in time; closing it as it is.";
            core.finishFile(branch, platformError(mediaErrorDomain, recordingFailedCode,
                                                  QStringLiteral("The recording did not finish "
                                                                 "in time.")));
        }
    }
    gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
    {
        std::lock_guard lock(core.mutex);
        if (core.phase != GstSessionCore::Phase::configuring)
            core.phase = GstSessionCore::Phase::stopped;
    }
    core.unregisterLoad();
}

void GstCaptureSession::removeAllInputsAndOutputs()
{
    GstSessionCore &core = *m_core;
    gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
    GstBin *bin = GST_BIN(core.pipeline.get());
    while (GstElement *child = bin->children ? GST_ELEMENT(bin->children->data) : nullptr) {
        gst_element_set_state(child, GST_STATE_NULL);
        gst_bin_remove(bin, child);
    }
    core.picture = GstSessionCore::Picture::none;
    core.pictureSource = nullptr;
    core.camera.reset();
    core.pictureAdded = false;
    core.microphoneSource = nullptr;
    core.microphoneAdded = false;
    core.movieOutputAdded = false;
    core.meterOutputAdded = false;
    core.built = false;
    std::lock_guard lock(core.mutex);
    core.videoTee = nullptr;
    core.audioTee = nullptr;
}

void GstCaptureSession::startRecording(const QString &path, RecordingDelegate delegate)
{
    GstSessionCore &core = *m_core;
    const auto refuse = [&delegate](const QString &why) {
        qCWarning(lcCapture).noquote() << "Recording not started:" << why;
        if (delegate.didFinish)
            delegate.didFinish(platformError(mediaErrorDomain, recordingFailedCode, why));
    };
    {
        std::lock_guard lock(core.mutex);
        if (core.recording)
            return refuse(QStringLiteral("A file is already being written."));
        if (core.phase != GstSessionCore::Phase::running || !core.movieOutputAdded)
            return refuse(QStringLiteral("The capture session is not running."));
    }

    GstRecordingBranch::Setup setup;
    setup.pipeline = core.pipeline.get();
    setup.videoTee = core.videoTee;
    setup.audioTee = core.audioTee;
    const H264Encoder encoder = h264Encoder();
    setup.encoder =
        chooseEncoderSettings(encoder.factory, encoder.hardware, core.pictureSize,
                              double(core.fpsN) / core.fpsD, EncoderLoadRegistry::current());
    GstPtr<GstClock> clock(gst_element_get_clock(core.pipeline.get()));
    const GstClockTime now = clock ? gst_clock_get_time(clock.get()) : 0;
    const qint64 wallNow = g_get_real_time() * 1000;
    const GstClockTime base = gst_element_get_base_time(core.pipeline.get());
    const GstClockTime requested =
        delegate.requestedAt > 0 ? GstClockTime(delegate.requestedAt) : now;
    const GstClockTime start = requested + recordingStartLead;
    setup.startRunningTime = start > base ? start - base : 0;
    setup.wallMinusRunningTime = wallNow - qint64(now - base);

    std::weak_ptr<GstSessionCore> weak = core.weak_from_this();
    GstRecordingBranch::Events events;
    events.firstBufferWritten = delegate.didStart;
    events.formatChanged = [weak] {
        auto core = weak.lock();
        if (!core)
            return;
        // Not from the streaming thread that noticed: the stop waits for
        // the tees to be idle.
        gst_element_call_async(
            core->pipeline.get(),
            [](GstElement *, gpointer data) {
                if (auto c = static_cast<std::weak_ptr<GstSessionCore> *>(data)->lock())
                    c->stopFile();
            },
            new std::weak_ptr<GstSessionCore>(core), &deleteWeakCore);
    };
    QString why;
    std::shared_ptr<GstRecordingBranch> branch =
        GstRecordingBranch::create(path, setup, std::move(events), &why);
    if (!branch)
        return refuse(why);
    {
        std::lock_guard lock(core.mutex);
        core.recording = branch;
        core.recordingDelegate = std::move(delegate);
        core.teardownScheduled = false;
    }
    qCInfo(lcCapture).noquote() << "Recorder" << core.index << "writes" << path << "with"
                                << setup.encoder.factory << encoderLaunchProperties(setup.encoder);
    if (!branch->attach())
        core.scheduleFileEnd(branch, platformError(mediaErrorDomain, recordingFailedCode,
                                                   QStringLiteral("The recording could not "
                                                                  "start.")));
}

bool GstCaptureSession::isRecording()
{
    std::lock_guard lock(m_core->mutex);
    return m_core->recording && !m_core->recording->stopRequested();
}

void GstCaptureSession::stopRecording()
{
    m_core->stopFile();
}

PreviewFeed *GstCaptureSession::previewFeed()
{
    return &m_feed;
}

std::unique_ptr<CaptureSession> GstMediaPlatform::createSession(int index)
{
    return std::make_unique<GstCaptureSession>(index);
}

} // namespace orvendel
