// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_capture_session.h"

#include "capture/gst_media_platform.h"
#include "capture/gst_pipeline_errors.h"
#include "capture/gst_session_failure.h"
#include "encoding/encoder_settings.h"
#include "media/gst_element_maker.h"
#include "media/gst_pad_probe.h"
#include "platform/logging.h"

#include <chrono>
#include <thread>

namespace orvendel {

namespace {

// How long a source may take to deliver its first picture after start.
constexpr auto firstPictureTimeout = std::chrono::seconds(10);
// How long a file may take to be completed when the session stops.
constexpr auto fileCompletionTimeout = std::chrono::seconds(10);

// The messages the session and its parts act on; the rest are let go when read.
constexpr GstMessageType handledMessages =
    GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS | GST_MESSAGE_ELEMENT |
                   GST_MESSAGE_APPLICATION);

// The application message the first picture's probe posts on the bus.
constexpr char firstPictureMessage[] = "orvendel-first-picture";

GstElementPtr makeRecorderPipeline(int index)
{
    ensureGstreamer();
    const QByteArray name = "recorder-" + QByteArray::number(index);
    GstElementPtr pipeline = makeElement("pipeline", name.constData());
    // Every recorder runs on the system's monotonic clock, so running times
    // convert to one shared time line (and to the wall clock).
    GstHandle<GstClock> clock(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock.get());
    return pipeline;
}

} // namespace

GstCaptureSession::GstCaptureSession(int index, std::shared_ptr<PortalScreenAccess> portal)
    : m_index(index), m_pipeline(makeRecorderPipeline(index)),
      m_failure(std::make_shared<GstSessionFailure>()),
      m_bus(GstBusPtr(gst_element_get_bus(m_pipeline.get())), handledMessages),
      m_files(index, m_bus), m_sources(index, m_pipeline, m_bus, m_failure, std::move(portal)),
      m_outputs(&m_feed)
{
    // After the parts' filters: what they do not take is the session's.
    m_bus.installFilter(this);
}

GstCaptureSession::~GstCaptureSession()
{
    m_outputs.detach();
    m_failure->setHandler({});
    stopRunning();
    m_bus.removeFilter(this);
}

GstElement *GstCaptureSession::pipeline() const
{
    return m_pipeline.get();
}

// ---- Configuration: the sources and outputs -----------------------------------

bool GstCaptureSession::createScreenInput(quint32 displayID)
{
    return m_sources.createScreenInput(displayID);
}

std::optional<QString> GstCaptureSession::screenInputFailure()
{
    return m_sources.screenInputFailure();
}

std::optional<QString> GstCaptureSession::screenInputNote()
{
    return m_sources.screenInputNote();
}

void GstCaptureSession::setScreenMinFrameDuration(int value, int timescale)
{
    m_sources.setScreenFrameRate(timescale, value);
}

void GstCaptureSession::setScreenCapturesCursor(bool capturesCursor)
{
    m_sources.setScreenCapturesCursor(capturesCursor);
}

void GstCaptureSession::setScreenScaleFactor(double factor)
{
    m_sources.setScreenScaleFactor(factor);
}

std::optional<PlatformError> GstCaptureSession::createCameraInput(const CaptureDevicePtr &camera)
{
    return m_sources.createCameraInput(camera);
}

bool GstCaptureSession::addPictureInput()
{
    return m_sources.addPictureInput();
}

std::optional<QString> GstCaptureSession::presetRefusal(RecordingResolution preset,
                                                        const QString &label)
{
    return m_sources.presetRefusal(preset, label);
}

std::optional<QString> GstCaptureSession::slowSourceRate()
{
    const std::optional<CameraFormat> format = m_sources.cameraFormat();
    if (!format || !format->slow())
        return std::nullopt;
    return format->rateLabel();
}

std::optional<QString> GstCaptureSession::sourceFormatNote()
{
    const std::optional<CameraFormat> format = m_sources.cameraFormat();
    if (!format)
        return std::nullopt;
    const QSize target = m_pictureSize.isEmpty() ? QSize(1280, 720) : m_pictureSize;
    const bool asFile =
        format->size == target && format->knowsRate() && std::abs(format->fps() - 30.0) < 0.05;
    if (asFile)
        return std::nullopt;
    return cameraFormatNote(*format, target);
}

bool GstCaptureSession::canRecordAt(RecordingResolution preset)
{
    return m_sources.canRecordAt(preset);
}

bool GstCaptureSession::setRecordingResolution(RecordingResolution preset)
{
    return m_sources.setRecordingResolution(preset);
}

std::optional<PlatformError>
GstCaptureSession::createMicrophoneInput(const CaptureDevicePtr &microphone)
{
    return m_sources.createMicrophoneInput(microphone);
}

bool GstCaptureSession::addMicrophoneInput()
{
    return m_sources.addMicrophoneInput();
}

bool GstCaptureSession::addMovieOutput()
{
    return m_files.addMovieOutput(m_sources.hasMicrophone());
}

bool GstCaptureSession::addMeterOutput()
{
    return m_outputs.addMeterOutput();
}

void GstCaptureSession::setMeterDelegate(std::function<void(const AudioBlock &)> delegate,
                                         SerialQueue *queue)
{
    m_outputs.setMeterDelegate(std::move(delegate), queue);
}

void GstCaptureSession::setRuntimeErrorHandler(
    std::function<void(std::optional<PlatformError>)> handler)
{
    m_failure->setHandler(std::move(handler));
}

PreviewFeed *GstCaptureSession::previewFeed()
{
    return &m_feed;
}

// ---- The pipeline ----------------------------------------------------------------

GstPadProbeReturn GstCaptureSession::noteFirstPicture(GstPadProbeInfo *)
{
    // Told on the bus, where the recorder's queue waits for it.
    GstElement *whole = m_pipeline.get();
    gst_element_post_message(
        whole, gst_message_new_application(GST_OBJECT(whole),
                                           gst_structure_new_empty(firstPictureMessage)));
    return GST_PAD_PROBE_REMOVE;
}

bool GstCaptureSession::build()
{
    GstBin *bin = GST_BIN(m_pipeline.get());
    const auto fail = [this](const char *why) {
        qCWarning(lcCapture) << "Capture pipeline" << m_index << "cannot be built:" << why;
        return false;
    };
    const std::optional<GstSessionSources::PictureChain> picture = m_sources.buildPicture();
    if (!picture)
        return false; // logged
    m_pictureSize = picture->size;
    m_fpsN = picture->fpsN;
    m_fpsD = picture->fpsD;
    m_sourceFpsN = picture->sourceFpsN;
    m_sourceFpsD = picture->sourceFpsD;

    GstElementPtr videoTee = makeElement("tee", "video-tee");
    if (!videoTee || !addToBin(bin, {videoTee.get()}) || !linkChain({picture->end, videoTee.get()}))
        return fail("video tee");
    g_object_set(videoTee.get(), "allow-not-linked", TRUE, nullptr);
    {
        GstPadPtr teeIn(gst_element_get_static_pad(videoTee.get(), "sink"));
        addPadProbe<&GstCaptureSession::noteFirstPicture>(teeIn.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                          this);
    }
    if (!m_outputs.buildPreview(bin, videoTee.get()))
        return fail("preview");
    m_videoTee = std::move(videoTee);

    if (m_sources.hasMicrophone()) {
        GstElement *samples = m_sources.buildMicrophone();
        if (!samples)
            return false; // logged
        GstElementPtr audioTee = makeElement("tee", "audio-tee");
        if (!audioTee || !addToBin(bin, {audioTee.get()}) || !linkChain({samples, audioTee.get()}))
            return fail("microphone");
        g_object_set(audioTee.get(), "allow-not-linked", TRUE, nullptr);
        if (m_outputs.meterOutputAdded() && !m_outputs.buildMeter(bin, audioTee.get()))
            return fail("meter");
        m_audioTee = std::move(audioTee);
    }
    m_built = true;
    return true;
}

bool GstCaptureSession::processBusMessage(GstMessage *message)
{
    GstObject *source = GST_MESSAGE_SRC(message);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, firstPictureMessage))
            m_firstPicture = true;
        return true;
    case GST_MESSAGE_ERROR: {
        const PlatformError error = platformErrorFromMessage(message); // logged
        // Read after its file was closed and taken out of the pipeline: that
        // file has ended already, with its first error.
        GstObject *whole = GST_OBJECT(m_pipeline.get());
        if (source != whole && !gst_object_has_as_ancestor(source, whole))
            return true;
        if ((m_phase == Phase::configuring || m_phase == Phase::starting) && !m_pendingError)
            m_pendingError = error;
        if (m_phase == Phase::running && m_failure->claim())
            m_failure->tell(error);
        return true;
    }
    case GST_MESSAGE_WARNING:
        platformErrorFromMessage(message); // logged
        return true;
    case GST_MESSAGE_EOS: {
        // Every sink ended: the sources stopped delivering.
        const bool first = m_failure->claim();
        qCWarning(lcCapture) << "Capture pipeline" << m_index << "reached its end.";
        if (m_phase == Phase::running && first)
            m_failure->tell(std::nullopt);
        return true;
    }
    default:
        return false;
    }
}

// ---- Running ---------------------------------------------------------------------

void GstCaptureSession::startRunning()
{
    if (m_phase == Phase::running)
        return;
    // From here on the bus is read on this queue; what configuring left on
    // it is read as configuring.
    m_bus.watch();
    m_bus.drain();
    m_phase = Phase::starting;
    m_pendingError.reset();
    m_firstPicture = false;
    m_failure->rearm();
    const auto failed = [this](const QString &why) {
        qCWarning(lcCapture).noquote() << "Capture pipeline" << m_index << "did not start:" << why;
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        m_phase = Phase::stopped;
    };
    if (!m_built && !build())
        return failed(QStringLiteral("the pipeline could not be built"));
    // Probed (and logged) once per process, and the recording's plugins
    // loaded, before the first file needs them.
    const H264Encoder encoder = h264Encoder();
    preloadElements({encoder.factory.toLatin1().constData(), "h264parse", "qtmux", "filesink",
                     "videoconvert", "avenc_aac", "aacparse", "audioconvert"});

    // A display server that is briefly too busy to take one more connection
    // refuses the screen source now and then: one more try for a screen.
    const int attempts = m_sources.picture() == GstSessionSources::Picture::screen ? 2 : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            qCInfo(lcCapture) << "Capture pipeline" << m_index << "starts again";
            // Stopped, the pipeline drops what its bus still held.
            gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            m_pendingError.reset();
            m_firstPicture = false;
        }
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE &&
            attempt == attempts)
            return failed(QStringLiteral("the pipeline refused to play"));
        // The first picture and the errors both arrive on the bus.
        m_bus.waitUntil(firstPictureTimeout,
                        [this] { return m_firstPicture || m_pendingError.has_value(); });
        if (m_firstPicture && !m_pendingError)
            break;
        const QString why =
            m_pendingError ? m_pendingError->description : QStringLiteral("no picture arrived");
        if (attempt == attempts)
            return failed(why);
        qCWarning(lcCapture).noquote()
            << "Capture pipeline" << m_index << "failed to start:" << why;
    }
    m_phase = Phase::running;
    qCInfo(lcCapture) << "Capture pipeline" << m_index << "runs at" << m_pictureSize << m_fpsN
                      << '/' << m_fpsD << "fps"
                      << (m_sources.hasMicrophone() ? "with a microphone" : "without a microphone");
}

bool GstCaptureSession::isRunning()
{
    return m_phase == Phase::running;
}

void GstCaptureSession::stopRunning()
{
    // What the bus holds first: a file may have ended already.
    m_bus.drain();
    // Finish the file properly before the sources stop.
    m_files.finishBeforeStop(fileCompletionTimeout);
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    if (m_phase != Phase::configuring)
        m_phase = Phase::stopped;
    m_bus.unwatch();
}

void GstCaptureSession::removeAllInputsAndOutputs()
{
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    GstBin *bin = GST_BIN(m_pipeline.get());
    while (GstElement *child = bin->children ? GST_ELEMENT(bin->children->data) : nullptr) {
        gst_element_set_state(child, GST_STATE_NULL);
        gst_bin_remove(bin, child);
    }
    m_sources.clear();
    m_outputs.clear();
    m_files.clear();
    m_built = false;
    m_videoTee.reset();
    m_audioTee.reset();
}

// ---- Files -------------------------------------------------------------------------

void GstCaptureSession::startRecording(const QString &path, const EncoderSettings &encoder,
                                       RecordingDelegate delegate)
{
    GstSessionFiles::Source source;
    source.pipeline = m_pipeline;
    source.videoTee = m_videoTee;
    source.audioTee = m_audioTee;
    source.pictureSize = m_pictureSize;
    source.fpsN = m_fpsN;
    source.fpsD = m_fpsD;
    source.sourceFpsN = m_sourceFpsN;
    source.sourceFpsD = m_sourceFpsD;
    m_files.start(path, encoder, std::move(delegate), source, m_phase == Phase::running);
}

bool GstCaptureSession::isRecording()
{
    return m_files.isRecording();
}

void GstCaptureSession::stopRecording()
{
    m_files.stop();
}

std::unique_ptr<CaptureSession> GstMediaPlatform::createSession(int index)
{
    return std::make_unique<GstCaptureSession>(index, portalScreens());
}

} // namespace orvendel
