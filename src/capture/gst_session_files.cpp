// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_session_files.h"

#include "capture/gst_pipeline_errors.h"
#include "capture/gst_tee_links.h"
#include "encoding/encoder_settings.h"
#include "media/gst_call_async.h"
#include "media/gst_element_maker.h"
#include "platform/logging.h"

#include <gst/base/gstbasesink.h>

#include <chrono>
#include <utility>

namespace orvendel {

namespace {

// Files asked for together start at the same instant a little later than
// the request: time for every recorder to add its file branch first, so that
// none misses the first pictures and their timecodes line up.
constexpr GstClockTime recordingStartLead = 100 * GST_MSECOND;

// What a file is made with: the branch's setup, and the settings its H.264
// encoder is made with here.
struct FileSetup : GstRecordingBranch::Setup
{
    EncoderSettings encoder;
};

// Ends the file: nothing more goes into it, and its inputs are unlinked from
// the tees once those are idle. Not from the bin's streaming threads.
void endFile(GstRecordingBranch &branch, GstTeeLinks &links)
{
    if (branch.endNow())
        links.end();
}

// Takes the file's branch out of the pipeline: what it holds back first (a
// tee's pad is released only once the push into it has returned), then its
// links to the tees, then the bin.
void takeOut(GstRecordingBranch &branch, GstTeeLinks *links)
{
    branch.letGo();
    if (links)
        links->unlink();
    branch.remove();
}

PlatformError formatChangedError()
{
    PlatformError error = PlatformError::session(
        PlatformError::Kind::formatChanged,
        QStringLiteral("The source changed its format during the recording."));
    // The file was ended cleanly at the change: complete and playable.
    error.fileComplete = true;
    return error;
}

} // namespace

GstSessionFiles::GstSessionFiles(int index, GstBusObserver &bus) : m_index(index), m_bus(bus)
{
    m_bus.installFilter(this);
}

GstSessionFiles::~GstSessionFiles()
{
    m_bus.removeFilter(this);
    if (m_recording)
        takeOut(*m_recording, m_links.get());
}

bool GstSessionFiles::addMovieOutput(bool withMicrophone)
{
    if (m_movieOutputAdded)
        return false;
    for (const char *factory : {"qtmux", "h264parse", "filesink", "videoconvert", "queue"}) {
        if (!elementAvailable(factory))
            return false;
    }
    if (withMicrophone && (!elementAvailable("avenc_aac") || !elementAvailable("aacparse")))
        return false;
    if (!elementAvailable("x264enc") && !h264Encoder().hardware)
        return false;
    m_movieOutputAdded = true;
    return true;
}

bool GstSessionFiles::processBusMessage(GstMessage *message)
{
    const std::shared_ptr<GstRecordingBranch> branch = m_recording;
    if (!branch)
        return false;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "GstBinForwarded"))
            return false;
        GstMessage *raw = nullptr;
        gst_structure_get(s, "message", GST_TYPE_MESSAGE, &raw, nullptr);
        GstMessagePtr inner(raw);
        if (!inner || GST_MESSAGE_TYPE(inner.get()) != GST_MESSAGE_EOS)
            return false;
        // The file sink has written its last byte: the file is complete.
        if (branch->contains(GST_MESSAGE_SRC(inner.get())) &&
            GST_IS_BASE_SINK(GST_MESSAGE_SRC(inner.get())))
            finish(branch, std::nullopt);
        return true;
    }
    case GST_MESSAGE_ERROR:
        // An error inside the branch ends that file only.
        if (!branch->contains(GST_MESSAGE_SRC(message)))
            return false;
        finish(branch, platformErrorFromMessage(message)); // logged
        return true;
    default:
        return false;
    }
}

void GstSessionFiles::finish(const std::shared_ptr<GstRecordingBranch> &branch,
                             std::optional<PlatformError> error)
{
    // On the recorder's queue, never one of the bin's streaming threads: the
    // bin can be taken out of the pipeline right here.
    if (!branch || m_recording != branch)
        return;
    CaptureSession::RecordingDelegate delegate = std::exchange(m_delegate, {});
    takeOut(*branch, m_links.get());
    if (!error && branch->formatChangedMidFile())
        error = formatChangedError();
    if (!error && !branch->wrotePicture())
        error = PlatformError::session(
            PlatformError::Kind::noMediaWritten,
            QStringLiteral("The recording ended before any picture was written."));
    qCInfo(lcCapture).noquote() << "Recorder" << m_index << "file complete"
                                << (error ? QStringLiteral("with: ") + error->description
                                          : QStringLiteral("without error"));
    m_recording.reset();
    m_links.reset();
    if (delegate.summarised)
        delegate.summarised(branch->summary());
    if (delegate.didFinish)
        delegate.didFinish(error);
}

bool GstSessionFiles::isRecording() const
{
    return m_recording && !m_recording->stopRequested();
}

void GstSessionFiles::stop()
{
    if (m_recording && m_recording->requestStop())
        endFile(*m_recording, *m_links);
}

void GstSessionFiles::finishBeforeStop(std::chrono::nanoseconds timeout)
{
    const std::shared_ptr<GstRecordingBranch> branch = m_recording;
    if (!branch)
        return;
    endFile(*branch, *m_links);
    if (m_bus.waitUntil(timeout, [this] { return !m_recording; }))
        return;
    qCWarning(lcCapture) << "Recorder" << m_index
                         << "file did not complete in time; closing it as it is.";
    finish(branch, PlatformError::session(PlatformError::Kind::recordingFailed,
                                          QStringLiteral("The recording did not finish in time.")));
}

void GstSessionFiles::start(const QString &path, const EncoderSettings &encoder,
                            CaptureSession::RecordingDelegate delegate, const Source &source,
                            bool running)
{
    const auto refuse = [&delegate](const QString &why) {
        qCWarning(lcCapture).noquote() << "Recording not started:" << why;
        if (delegate.didFinish)
            delegate.didFinish(PlatformError::session(PlatformError::Kind::recordingFailed, why));
    };
    if (m_recording)
        return refuse(QStringLiteral("A file is already being written."));
    if (!running || !m_movieOutputAdded)
        return refuse(QStringLiteral("The capture session is not running."));

    FileSetup setup;
    setup.pipeline = source.pipeline;
    setup.videoTee = source.videoTee;
    setup.audioTee = source.audioTee;
    setup.sourceFpsN = source.sourceFpsN;
    setup.sourceFpsD = source.sourceFpsD;
    setup.length = delegate.length > 0 ? GstClockTime(delegate.length) : 0;
    // A screen's picture may be smaller than its label's size: the bits go
    // with the pixels really encoded.
    setup.encoder =
        encoderSettingsForPicture(encoder, source.pictureSize, double(source.fpsN) / source.fpsD);
    GstHandle<GstClock> clock(gst_element_get_clock(source.pipeline.get()));
    const GstClockTime now = clock ? gst_clock_get_time(clock.get()) : 0;
    const qint64 wallNow = g_get_real_time() * 1000;
    const GstClockTime base = gst_element_get_base_time(source.pipeline.get());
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

    setup.videoEncoder = makeH264Encoder(setup.encoder);
    if (!setup.videoEncoder) {
        const QString why =
            QStringLiteral("The H.264 encoder %1 is not available.").arg(setup.encoder.factory);
        qCWarning(lcCapture).noquote() << "Recording branch:" << why;
        return refuse(why);
    }
    setup.hardwareEncoder = setup.encoder.hardware;

    // The file this branch writes, for the streaming thread that notices a
    // format change (the session's own record of it is the queue's). Set
    // before the branch is attached, so before any picture reaches it.
    auto self = std::make_shared<std::weak_ptr<GstRecordingBranch>>();
    auto links = std::make_shared<GstTeeLinks>();
    GstRecordingBranch::Events events;
    events.firstBufferWritten = delegate.didStart;
    events.lossChanged = delegate.lossChanged;
    // Not from the streaming thread that noticed: the end waits for the
    // tees to be idle, and for room in the branch's queues.
    const auto endLater = [pipeline = source.pipeline, self,
                           inputs = std::weak_ptr<GstTeeLinks>(links)] {
        callAsync(pipeline.get(), [self, inputs] {
            const std::shared_ptr<GstRecordingBranch> branch = self->lock();
            const std::shared_ptr<GstTeeLinks> links = inputs.lock();
            if (branch && links)
                endFile(*branch, *links);
        });
    };
    events.formatChanged = endLater;
    events.endDue = endLater;
    auto made = GstRecordingBranch::create(path, setup, std::move(events));
    if (!made)
        return refuse(made.failure().message);
    std::shared_ptr<GstRecordingBranch> branch = std::move(made.value());
    *self = branch;
    for (const GstRecordingBranch::Input &input : branch->inputs())
        links->add(input.tee, input.pad);
    m_recording = branch;
    m_links = links;
    m_delegate = std::move(delegate);
    qCInfo(lcCapture).noquote() << "Recorder" << m_index << "writes" << path << "with"
                                << setup.encoder.factory << encoderLaunchProperties(setup.encoder);
    // Attached first: the file's start moves on past the instant of the
    // link when that comes late.
    if (branch->attach() && links->link())
        return;
    // The element that refused has told why on the bus: that is the file's
    // error, and the general one only when it did not.
    m_bus.drain();
    finish(branch, PlatformError::session(PlatformError::Kind::recordingFailed,
                                          QStringLiteral("The recording could not start.")));
}

} // namespace orvendel
