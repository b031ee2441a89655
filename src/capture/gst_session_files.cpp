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
    callAsync(pipeline.get(), [weak = weak_from_this(), branch, error = std::move(error)] {
        if (auto core = weak.lock())
            core->finishFile(branch, error);
    });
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

    std::weak_ptr<GstSessionCore> weak = core.weak_from_this();
    GstRecordingBranch::Events events;
    events.firstBufferWritten = delegate.didStart;
    events.formatChanged = [weak] {
        auto core = weak.lock();
        if (!core)
            return;
        // Not from the streaming thread that noticed: the stop waits for
        // the tees to be idle.
        callAsync(core->pipeline.get(), [weak] {
            if (auto c = weak.lock())
                c->stopFile();
        });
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

} // namespace orvendel
