#include "capture/gst_capture_session.h"

#include "capture/encoder_settings.h"
#include "capture/gst_media_platform.h"
#include "capture/gst_pipeline_errors.h"
#include "capture/gst_pipeline_graph.h"
#include "capture/gst_session_core.h"
#include "platform/logging.h"

#include <chrono>
#include <thread>

namespace orvendel {

namespace {

// How long a source may take to deliver its first picture after start.
constexpr auto firstPictureTimeout = std::chrono::seconds(10);
// How long a file may take to be completed when the session stops.
constexpr auto fileCompletionTimeout = std::chrono::seconds(10);

} // namespace

GstCaptureSession::GstCaptureSession(int index, std::shared_ptr<PortalScreenAccess> portal)
    : m_core(std::make_shared<GstSessionCore>(index))
{
    ensureGstreamer();
    const QByteArray name = "recorder-" + QByteArray::number(index);
    m_core->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(name.constData()))));
    // Every recorder runs on the system's monotonic clock, so running times
    // convert to one shared time line (and to the wall clock).
    GstHandle<GstClock> clock(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(m_core->pipeline.get()), clock.get());
    m_core->bus.reset(gst_element_get_bus(m_core->pipeline.get()));
    m_core->feed = &m_feed;
    m_core->portal = std::move(portal);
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
}

GstElement *GstCaptureSession::pipeline() const
{
    return m_core->pipeline.get();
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
    if (core.phase == GstSessionCore::Phase::running)
        return;
    // From here on the bus is read on this queue; what configuring left on
    // it is read as configuring.
    core.watchBus();
    core.drainBus();
    core.phase = GstSessionCore::Phase::starting;
    core.pendingError.reset();
    core.firstPicture = false;
    core.runtimeFailureReported = false;
    const auto failed = [&core](const QString &why) {
        qCWarning(lcCapture).noquote()
            << "Capture pipeline" << core.index << "did not start:" << why;
        gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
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
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            qCInfo(lcCapture) << "Capture pipeline" << core.index << "starts again";
            // Stopped, the pipeline drops what its bus still held.
            gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            core.pendingError.reset();
            core.firstPicture = false;
        }
        if (gst_element_set_state(core.pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE &&
            attempt == attempts)
            return failed(QStringLiteral("the pipeline refused to play"));
        // The first picture and the errors both arrive on the bus.
        core.waitOnBus(firstPictureTimeout,
                       [&core] { return core.firstPicture || core.pendingError.has_value(); });
        if (core.firstPicture && !core.pendingError)
            break;
        const QString why = core.pendingError ? core.pendingError->description
                                              : QStringLiteral("no picture arrived");
        if (attempt == attempts)
            return failed(why);
        qCWarning(lcCapture).noquote()
            << "Capture pipeline" << core.index << "failed to start:" << why;
    }
    core.phase = GstSessionCore::Phase::running;
    core.registeredPixelRate =
        double(core.pictureSize.width()) * core.pictureSize.height() * core.fpsN / core.fpsD;
    EncoderLoadRegistry::add(core.registeredPixelRate);
    qCInfo(lcCapture) << "Capture pipeline" << core.index << "runs at" << core.pictureSize
                      << core.fpsN << '/' << core.fpsD << "fps"
                      << (core.microphoneAdded ? "with a microphone" : "without a microphone");
}

bool GstCaptureSession::isRunning()
{
    return m_core->phase == GstSessionCore::Phase::running;
}

void GstCaptureSession::stopRunning()
{
    GstSessionCore &core = *m_core;
    // What the bus holds first: a file may have ended already.
    core.drainBus();
    if (const std::shared_ptr<GstRecordingBranch> branch = core.recording) {
        // Finish the file properly before the sources stop.
        branch->requestStop();
        if (!core.waitOnBus(fileCompletionTimeout, [&core] { return !core.recording; })) {
            qCWarning(lcCapture) << "Recorder" << core.index
                                 << "file did not complete in time; closing it as it is.";
            core.finishFile(branch, platformError(mediaErrorDomain, recordingFailedCode,
                                                  QStringLiteral("The recording did not finish "
                                                                 "in time.")));
        }
    }
    gst_element_set_state(core.pipeline.get(), GST_STATE_NULL);
    if (core.phase != GstSessionCore::Phase::configuring)
        core.phase = GstSessionCore::Phase::stopped;
    core.unregisterLoad();
    core.unwatchBus();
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
    core.pictureSource.reset();
    // Ends the portal's session, and the system's "sharing" indicator with it.
    core.screenCast.reset();
    core.camera.reset();
    core.pictureAdded = false;
    core.microphoneSource.reset();
    core.microphoneAdded = false;
    core.movieOutputAdded = false;
    core.meterOutputAdded = false;
    core.built = false;
    core.videoTee.reset();
    core.audioTee.reset();
}

PreviewFeed *GstCaptureSession::previewFeed()
{
    return &m_feed;
}

std::unique_ptr<CaptureSession> GstMediaPlatform::createSession(int index)
{
    return std::make_unique<GstCaptureSession>(index, portalScreens());
}

} // namespace orvendel
