// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/camera_recorder.h"
#include "format/take_format.h"

#include "capture/media_platform.h"
#include "capture/preview_feed.h"
#include "platform/logging.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace orvendel {

namespace {

// Shown through prepare's completion when the session is not running right after it was started.
const QString notStartedText =
    QStringLiteral("Camera did not start. Check its connection and close other camera apps.");

} // namespace

// The queue's label carries the index, so each recorder has its own queue. The session comes from
// the platform for the same index.
CameraRecorder::CameraRecorder(int index, MediaPlatform *platform, QObject *parent)
    : Recorder(parent), m_index(index), m_platform(platform),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("tarnwick.capture.") +
                                            QString::number(index))),
      m_session(platform->createSession(index))
{
    // The session's preview feed is kept for the recorder's whole life, and its host changes reach
    // previewHostChanged.
    m_persistentPreview = m_session->previewFeed();
    connect(m_persistentPreview, &PreviewFeed::hostChanged, this,
            &CameraRecorder::previewHostChanged);
    // Whoever holds the level model can call this callback. The QPointer makes a call after the
    // recorder is destroyed do nothing.
    QPointer<CameraRecorder> weak(this);
    m_audioLevels.resetPeaks = [weak] {
        if (weak)
            weak->resetPeaks();
    };
}

CameraRecorder::~CameraRecorder()
{
    // This must not run on the recorder's own queue, because it waits on that queue below.
    Q_ASSERT(!m_queue->isCurrent());
    // Let the queue finish its work while every member still exists.
    m_queue->sync([this] {
        // Repeats close's teardown, so the timer, delegate and error handler are gone before any
        // member is destroyed.
        delete m_meterTimer;
        m_meterTimer = nullptr;
        m_session->setMeterDelegate({}, nullptr);
        m_session->setRuntimeErrorHandler({});
        m_session->stopRunning();
    });
    // The queue goes first, so no queued task can run once the session is destroyed.
    m_queue.reset();
    m_session.reset();
}

QString CameraRecorder::queueLabel() const
{
    return m_queue->label();
}

void CameraRecorder::onMain(std::function<void(CameraRecorder &)> fn)
{
    // Only a weak_ptr is held, so fn is dropped if the recorder is gone when the main queue runs
    // it. weak_from_this requires the recorder to be owned by a std::shared_ptr; otherwise fn
    // never runs.
    std::weak_ptr<CameraRecorder> weak = weak_from_this();
    onMainQueue([weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

void CameraRecorder::emitEvent(RecorderEvent::Kind kind, const QString &text, bool done)
{
    // The event is logged even while closing, when it is no longer sent.
    qCInfo(lcCapture).noquote() << "Recorder" << m_index << "event:" << text
                                << (done ? "(done)" : "");
    RecorderEvent event{kind, text, done};
    // The file's last report carries what it holds.
    if (done)
        event.summary = std::exchange(m_fileSummary, std::nullopt);
    // A closing recorder has been let go of: its reports reach no one.
    if (!m_closing)
        emit eventReported(m_index, event);
}

void CameraRecorder::emitDiagnostic(const QString &text)
{
    if (!m_closing)
        emit diagnosticReported(m_index, text);
}

// The label of the preset's target size, used in refusal texts.
QString CameraRecorder::presetLabel(RecordingResolution preset)
{
    return take::resolutionStatusLabel(targetSize(preset));
}

// ---- Setup --------------------------------------------------------------------

void CameraRecorder::prepare(CaptureDevicePtr camera, std::optional<quint32> screenID,
                             CaptureDevicePtr microphone, RecordingResolution preset,
                             PrepareCompletion completion)
{
    // All setup runs on the recorder's queue. The caller returns at once and learns the result
    // through completion on the main queue.
    m_queue->async([this, camera, screenID, microphone, preset, completion] {
        // Only a camera's file is checked for a 4K size afterwards, because a screen is recorded
        // at its own scaled size.
        m_expects4K = !screenID && preset == RecordingResolution::uhd4K;
        // Any failure ends setup before the error handler is installed or the session started, and
        // its message is passed to completion.
        if (const auto failure = configureSession(camera, screenID, microphone, preset)) {
            qCWarning(lcCapture).noquote()
                << "Recorder" << m_index << "cannot be prepared:" << failure->message;
            onMainQueue([completion, text = failure->message] { completion(text); });
            return;
        }

        std::weak_ptr<CameraRecorder> weak = weak_from_this();
        // Runtime errors reach handleRuntimeError only while the recorder lives, and are ignored
        // there until m_observing is set.
        m_session->setRuntimeErrorHandler([weak](const std::optional<PlatformError> &error) {
            if (auto self = weak.lock())
                self->handleRuntimeError(error);
        });
        // Set on the main queue, where m_closing is also read, so a recorder that is already
        // closing never starts observing.
        onMain([](CameraRecorder &self) { self.m_observing = !self.m_closing; });

        m_session->startRunning();
        // Checked right after startRunning. A session that did not start gets notStartedText and
        // no metering.
        const bool running = m_session->isRunning();
        // What the camera really sends, once the pipeline chose it.
        m_formatNote = running ? m_session->sourceFormatNote() : std::nullopt;
        // Empty unless the session reports a slow source rate. The detail is kept as m_readyDetail
        // once the recorder is ready.
        const QString detail =
            running ? m_session->slowSourceRate().value_or(QString()) : QString();
        // Metering relies on the meter output, which configureSession adds only when there is a
        // microphone.
        if (microphone && running)
            startMetering();

        // The completion arrives even when the recorder is gone by then.
        onMainQueue([weak, running, completion, detail] {
            // completion runs in every case. The preview is bound and the detail stored only when
            // the recorder is still alive and not closing.
            if (!running) {
                completion(notStartedText);
                return;
            }
            if (auto self = weak.lock(); self && !self->m_closing) {
                self->m_persistentPreview->setBound(true);
                self->m_readyDetail = detail;
            }
            completion(std::nullopt);
        });
    });
}

std::optional<PlatformError> CameraRecorder::configureSession(const CaptureDevicePtr &camera,
                                                              std::optional<quint32> screenID,
                                                              const CaptureDevicePtr &microphone,
                                                              RecordingResolution preset)
{
    const QString label = presetLabel(preset);
    RecordingResolution used = preset;
    if (screenID) {
        // A display gets its own input in place of a camera's. A failure carries the platform's
        // own text when it offers one.
        if (!m_session->createScreenInput(*screenID))
            return PlatformError::refusal(m_session->screenInputFailure().value_or(QStringLiteral(
                "The selected display is unavailable. Refresh sources and choose it again.")));
        m_screenNote = m_session->screenInputNote();
        // A minimum frame duration of 1/30 s caps screen capture at 30 pictures per second.
        m_session->setScreenMinFrameDuration(1, 30);
        m_session->setScreenCapturesCursor(true);
        const QSize pixels = m_platform->displayPixelSize(*screenID);
        // A display that reports no pixels is treated as disconnected.
        if (pixels.width() < 1 || pixels.height() < 1)
            return PlatformError::refusal(QStringLiteral("The selected display was disconnected."));
        // The scale is the smaller of the two side ratios, capped at 1. A 5120 × 2880 display
        // recorded for 3840 × 2160 gives 0.75; a 1920 × 1080 display gives min(2, 2, 1) = 1.
        const QSize target = targetSize(preset);
        // Shrunk to fit the target, never enlarged.
        m_session->setScreenScaleFactor(std::min({double(target.height()) / pixels.height(),
                                                  double(target.width()) / pixels.width(), 1.0}));
        // A screen is then recorded at its scaled size rather than at the preset.
        used = RecordingResolution::screenSize;
    } else {
        if (!camera)
            return PlatformError::refusal(QStringLiteral("The selected source is unavailable."));
        // A camera failure is passed on exactly as the session reports it.
        if (auto error = m_session->createCameraInput(camera))
            return error;
    }
    if (!m_session->addPictureInput())
        return PlatformError::refusal(QStringLiteral("This camera or display cannot be opened."));
    // Checked as soon as the source is known, so that a size the source
    // cannot give is told before the microphone is opened; set at the end,
    // when inputs and outputs are all in.
    if (!m_session->canRecordAt(used))
        return PlatformError::refusal(
            m_session->presetRefusal(used, label)
                .value_or(QStringLiteral("This source does not support ") + label +
                          QStringLiteral(" in this configuration. Choose a lower resolution "
                                         "for this view.")));
    if (microphone) {
        if (auto error = m_session->createMicrophoneInput(microphone))
            return error;
        if (!m_session->addMicrophoneInput())
            return PlatformError::refusal(QStringLiteral("Microphone cannot be opened."));
    }
    if (!m_session->addMovieOutput())
        return PlatformError::refusal(QStringLiteral("Recording output is unavailable."));
    if (microphone) {
        if (!m_session->addMeterOutput())
            return PlatformError::refusal(
                QStringLiteral("Audio level monitoring is unavailable for this camera session."));
        // The delegate runs on the recorder's queue, which is also the queue that resets the
        // meter.
        m_session->setMeterDelegate([this](const AudioBlock &block) { m_meter.analyse(block); },
                                    m_queue.get());
    }
    if (!m_session->setRecordingResolution(used))
        return PlatformError::refusal(
            QStringLiteral("The selected source/output configuration cannot "
                           "record ") +
            label + QStringLiteral(". Choose a lower resolution for this view."));
    return std::nullopt;
}

void CameraRecorder::handleRuntimeError(const std::optional<PlatformError> &error)
{
    // Errors that arrive before prepare started observing, or after close, are dropped.
    if (!m_observing || m_closing)
        return;
    const QString description = error ? error->description : QString();
    // During a file this event is not final: stopping leads to fileFinished, which sends the
    // file's final report. Without a file, this error event is itself the final one.
    if (m_fileInProgress) {
        emitEvent(RecorderEvent::Kind::sourceError,
                  QStringLiteral("Camera error: ") +
                      (error ? description : QStringLiteral("Session failed")),
                  false);
        // Ends the file, which then finishes the usual way.
        stop();
    } else {
        emitEvent(RecorderEvent::Kind::sourceError,
                  QStringLiteral("Camera error: ") +
                      (error ? description : QStringLiteral("Camera session failed.")),
                  true);
    }
}

// ---- Recording ------------------------------------------------------------------

void CameraRecorder::record(const QString &path, const EncoderSettings &encoder)
{
    // Set before the queue hop, so loss reports and runtime errors treat the file as in progress
    // from the moment of the call.
    m_fileInProgress = true;
    // Taken before the queue hop, so requestedAt is the moment of the call, not the moment the
    // queue reaches the task.
    const qint64 requestedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    std::weak_ptr<CameraRecorder> weak = weak_from_this();
    // The file length is read now, on the calling thread, and copied into the task.
    m_queue->async([this, path, encoder, requestedAt, length = m_fileLength, weak] {
        CaptureSession::RecordingDelegate delegate;
        delegate.requestedAt = requestedAt;
        delegate.length = length;
        // The notes are copied when the task runs. Absent notes are skipped when they are reported
        // after the start.
        delegate.didStart = [weak, notes = QList{m_screenNote, m_formatNote}] {
            if (auto self = weak.lock())
                self->onMain([notes](CameraRecorder &r) {
                    r.emitEvent(RecorderEvent::Kind::recording, QStringLiteral("Recording"), false);
                    // Once the take's log exists.
                    for (const std::optional<QString> &note : notes) {
                        if (note)
                            r.emitDiagnostic(*note);
                    }
                });
        };
        // Loss changes that arrive after the file's final report are dropped.
        delegate.lossChanged = [weak](const PictureAccount::Change &change) {
            if (auto self = weak.lock())
                self->onMain([change](CameraRecorder &r) {
                    if (r.m_fileInProgress)
                        r.emitEvent(change.losing ? RecorderEvent::Kind::losingFrames
                                                  : RecorderEvent::Kind::keepingUp,
                                    PictureAccount::describe(change), false);
                });
        };
        // The summary is kept until emitEvent attaches it to the file's final report.
        delegate.summarised = [weak](const FileSummary &summary) {
            if (auto self = weak.lock())
                self->onMain([summary](CameraRecorder &r) { r.m_fileSummary = summary; });
        };
        // fileFinished runs directly on the platform's thread.
        delegate.didFinish = [weak, path](const std::optional<PlatformError> &error) {
            if (auto self = weak.lock())
                self->fileFinished(path, error);
        };
        m_session->startRecording(path, encoder, std::move(delegate));
    });
}

void CameraRecorder::stop()
{
    m_queue->async([this] {
        // Stopping when nothing is recording does nothing.
        if (m_session->isRecording())
            m_session->stopRecording();
    });
}

bool CameraRecorder::finishedFlag(const std::optional<PlatformError> &error)
{
    // An error can still leave a complete file. An unset fileComplete counts as incomplete.
    return !error || error->fileComplete.value_or(false);
}

QString CameraRecorder::endDetail(const std::optional<PlatformError> &error)
{
    if (!error)
        return QStringLiteral("No error reported by GStreamer.");
    QString detail = error->description;
    if (error->kind == PlatformError::Kind::formatChanged)
        detail += QStringLiteral(" The file was ended cleanly at the change.");
    return detail;
}

std::optional<QString> CameraRecorder::check4K(const std::optional<MediaFileInfo> &info)
{
    // Without a readable video track the size cannot be confirmed, and this is reported like a
    // wrong size.
    if (!info || !info->firstVideoTrack)
        return QStringLiteral(
            "Could not verify 4K video dimensions. File preserved for inspection.");
    // Absolute values make a negative natural size compare by its magnitude. The message
    // truncates, so 1919.6 shows as 1919.
    const double width = std::fabs(info->firstVideoTrack->naturalSize.width());
    const double height = std::fabs(info->firstVideoTrack->naturalSize.height());
    // std::round takes halves away from zero.
    if (std::round(width) == 3840.0 && std::round(height) == 2160.0)
        return std::nullopt;
    return QStringLiteral("Saved at %1 × %2 instead of 4K. File preserved; choose another "
                          "supported resolution.")
        .arg(qint64(width))
        .arg(qint64(height));
}

// On a platform thread.
void CameraRecorder::fileFinished(const QString &path, const std::optional<PlatformError> &error)
{
    // The outcome is worked out here. The capture-ended event and the file's final report both go
    // out on the main queue.
    const bool finished = finishedFlag(error);
    const QString detail = endDetail(error);
    const QString reason = error ? error->message : QStringLiteral("Unknown error");
    // The file stays in progress until its final report below: a source
    // error while it is checked does not end it.
    onMain([detail](CameraRecorder &self) {
        self.emitEvent(RecorderEvent::Kind::captureEnded,
                       QStringLiteral("Capture ended: ") + detail, false);
    });
    // The file is inspected on the recorder's queue, and only when it was finished and 4K was
    // expected.
    m_queue->async([this, path, finished, reason] {
        std::optional<QString> warning;
        if (finished && m_expects4K)
            warning = check4K(m_platform->inspect(path));
        onMain([path, warning, finished, reason](CameraRecorder &self) {
            self.reportResult(path, warning, finished, reason);
        });
    });
}

void CameraRecorder::reportResult(const QString &path, std::optional<QString> warning,
                                  bool finished, const QString &reason)
{
    // A size warning outranks "Saved", and one exists only for a finished file.
    if (warning)
        finishFile(RecorderEvent::Kind::unexpectedSize, *warning);
    else if (finished)
        finishFile(RecorderEvent::Kind::saved,
                   QStringLiteral("Saved: ") + QFileInfo(path).fileName());
    else
        finishFile(RecorderEvent::Kind::failed, QStringLiteral("Failed: ") + reason);
}

void CameraRecorder::finishFile(RecorderEvent::Kind kind, const QString &finalText)
{
    // Cleared before the final event, so loss changes queued after it are ignored.
    m_fileInProgress = false;
    emitEvent(kind, finalText, true);
}

// ---- Metering -------------------------------------------------------------------

void CameraRecorder::startMetering()
{
    // Created inside a task on the recorder's queue; close and the destructor delete it in tasks
    // on that queue. The timer is its own connection context, so the connection ends with it.
    m_meterTimer = new QTimer;
    m_meterTimer->setTimerType(Qt::PreciseTimer);
    m_meterTimer->setInterval(meterPeriodMs);
    QObject::connect(m_meterTimer, &QTimer::timeout, m_meterTimer, [this] { publishLevels(); });
    publishLevels(); // the first publication at once
    m_meterTimer->start();
}

void CameraRecorder::publishLevels()
{
    // The levels are copied when this runs, then shown on the main queue unless the recorder is
    // closing.
    onMain([levels = m_meter.levels()](CameraRecorder &self) {
        if (self.m_closing)
            return;
        self.m_audioLevels.setChannels(levels);
        self.m_audioLevels.setActive(true);
    });
}

void CameraRecorder::resetPeaks()
{
    // The meter is reset on its queue. The shown peaks then drop to the floor on the main queue
    // without waiting for the next publication, and averages stay as they are.
    m_queue->async([this] {
        m_meter.resetPeaks();
        onMain([](CameraRecorder &self) {
            if (self.m_closing)
                return;
            QList<ChannelLevel> channels = self.m_audioLevels.channels();
            for (ChannelLevel &level : channels)
                level.peak = ChannelLevel::floor;
            self.m_audioLevels.setChannels(channels);
        });
    });
}

// ---- Close and preview ------------------------------------------------------------

void CameraRecorder::close(std::function<void()> completion)
{
    Q_ASSERT(isMainThread());
    // An empty completion becomes a no-op, so every path below can call it.
    if (!completion)
        completion = [] {
        };
    // These flags and the cleared levels take effect at once, so late errors, events and level
    // publications are dropped while the queue winds down.
    m_closing = true;
    m_audioLevels.setActive(false);
    m_audioLevels.setChannels({});
    m_observing = false;

    std::weak_ptr<CameraRecorder> weak = weak_from_this();
    // Three steps run in order: on the queue, stop metering, detach the callbacks and stop the
    // session; on the main queue, release the preview; on the queue again, remove inputs and
    // outputs. completion comes last, on the main queue.
    m_queue->async([this, weak, completion] {
        delete m_meterTimer;
        m_meterTimer = nullptr;
        m_session->setMeterDelegate({}, nullptr);
        m_session->setRuntimeErrorHandler({});
        m_session->stopRunning();
        onMainQueue([weak, completion] {
            auto self = weak.lock();
            // A recorder that is gone by now calls completion at once and skips removing inputs
            // and outputs.
            if (!self) {
                completion();
                return;
            }
            self->m_persistentPreview->setBound(false);
            self->m_persistentPreview->setHost(nullptr);
            CameraRecorder *recorder = self.get();
            recorder->m_queue->async([recorder, completion] {
                recorder->m_session->removeAllInputsAndOutputs();
                onMainQueue(completion);
            });
        });
    });
}

void CameraRecorder::previewHostChanged()
{
    // A view that takes the feed from another (or takes it first) moves the
    // picture only; the capture connection stays as it is.
    if (m_closing || !m_persistentPreview->host())
        return;
    emitDiagnostic(QStringLiteral("Preview host attached; existing capture connection retained."));
}

} // namespace orvendel
