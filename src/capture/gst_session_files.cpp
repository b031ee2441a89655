#include "capture/gst_session_core.h"

#include "capture/encoder_settings.h"
#include "capture/gst_capture_session.h"
#include "capture/gst_pipeline_errors.h"
#include "media/gst_call_async.h"
#include "platform/logging.h"

#include <chrono>

namespace orvendel {

namespace {

// Files asked for together start at the same instant a little later than
// the request: time for every recorder to add its file branch first, so that
// none misses the first pictures and their timecodes line up.
constexpr GstClockTime recordingStartLead = 100 * GST_MSECOND;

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

void GstSessionCore::finishFile(const std::shared_ptr<GstRecordingBranch> &branch,
                                std::optional<PlatformError> error)
{
    // On the recorder's queue, never one of the bin's streaming threads: the
    // bin can be taken out of the pipeline right here.
    if (!branch || recording != branch)
        return;
    CaptureSession::RecordingDelegate delegate = std::move(recordingDelegate);
    recordingDelegate = {};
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
    recording.reset();
    if (delegate.summarised)
        delegate.summarised(branch->summary());
    if (delegate.didFinish)
        delegate.didFinish(error);
}

void GstSessionCore::stopFile()
{
    if (recording)
        recording->requestStop();
}

void GstCaptureSession::startRecording(const QString &path, RecordingDelegate delegate)
{
    GstSessionCore &core = *m_core;
    const auto refuse = [&delegate](const QString &why) {
        qCWarning(lcCapture).noquote() << "Recording not started:" << why;
        if (delegate.didFinish)
            delegate.didFinish(platformError(mediaErrorDomain, recordingFailedCode, why));
    };
    if (core.recording)
        return refuse(QStringLiteral("A file is already being written."));
    if (core.phase != GstSessionCore::Phase::running || !core.movieOutputAdded)
        return refuse(QStringLiteral("The capture session is not running."));

    GstRecordingBranch::Setup setup;
    setup.pipeline = core.pipeline;
    setup.videoTee = core.videoTee;
    setup.audioTee = core.audioTee;
    const H264Encoder encoder = h264Encoder();
    setup.encoder =
        chooseEncoderSettings(encoder.factory, encoder.hardware, core.pictureSize,
                              double(core.fpsN) / core.fpsD, EncoderLoadRegistry::current());
    GstHandle<GstClock> clock(gst_element_get_clock(core.pipeline.get()));
    const GstClockTime now = clock ? gst_clock_get_time(clock.get()) : 0;
    const qint64 wallNow = g_get_real_time() * 1000;
    const GstClockTime base = gst_element_get_base_time(core.pipeline.get());
    // The request's age is taken on the clock it was stamped with, then
    // placed on the pipeline's clock.
    const qint64 steadyNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    const GstClockTime age = delegate.requestedAt > 0 && steadyNow > delegate.requestedAt
                                 ? GstClockTime(steadyNow - delegate.requestedAt)
                                 : 0;
    const GstClockTime requested = now > age ? now - age : 0;
    const GstClockTime start = requested + recordingStartLead;
    setup.startRunningTime = start > base ? start - base : 0;
    setup.wallMinusRunningTime = wallNow - qint64(now - base);

    // The file this branch writes, for the streaming thread that notices a
    // format change (the session's own record of it is the queue's). Set
    // before the branch is attached, so before any picture reaches it.
    auto self = std::make_shared<std::weak_ptr<GstRecordingBranch>>();
    GstRecordingBranch::Events events;
    events.firstBufferWritten = delegate.didStart;
    events.formatChanged = [pipeline = GstElementPtr(core.pipeline), self] {
        // Not from the streaming thread that noticed: the stop waits for
        // the tees to be idle.
        callAsync(pipeline.get(), [self] {
            if (auto branch = self->lock())
                branch->requestStop();
        });
    };
    auto made = GstRecordingBranch::create(path, setup, std::move(events));
    if (!made)
        return refuse(made.failure().localizedDescription);
    std::shared_ptr<GstRecordingBranch> branch = std::move(made.value());
    *self = branch;
    core.recording = branch;
    core.recordingDelegate = std::move(delegate);
    qCInfo(lcCapture).noquote() << "Recorder" << core.index << "writes" << path << "with"
                                << setup.encoder.factory << encoderLaunchProperties(setup.encoder);
    if (branch->attach())
        return;
    // The element that refused has told why on the bus: that is the file's
    // error, and the general one only when it did not.
    core.drainBus();
    core.finishFile(branch, platformError(mediaErrorDomain, recordingFailedCode,
                                          QStringLiteral("The recording could not "
                                                         "start.")));
}

bool GstCaptureSession::isRecording()
{
    return m_core->recording && !m_core->recording->stopRequested();
}

void GstCaptureSession::stopRecording()
{
    m_core->stopFile();
}

} // namespace orvendel
