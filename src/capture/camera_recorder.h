// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/audio_levels.h"
#include "capture/audio_meter.h"
#include "capture/capture_session.h"
#include "capture/recorder.h"

#include <QString>

#include <memory>
#include <optional>

class QTimer;

namespace orvendel {

class MediaPlatform;
class PreviewFeed;
class SerialQueue;

// The capture pipeline of one perspective view: one capture session with a
// camera or a display, an optional microphone, the movie output, the level
// meter and the one preview feed that the view's preview host shows.
//
// Threads: record, stop, close and every signal to the studio run on the
// main thread; the session is configured, started and
// stopped, samples are analysed and the meter is published on the
// recorder's own queue "tarnwick.capture.N".
//
// Create it with std::make_shared: the callbacks that come back from other
// threads hold the recorder weakly through its shared pointer.
class CameraRecorder : public Recorder, public std::enable_shared_from_this<CameraRecorder>
{
    Q_OBJECT

public:
    // How often the meter is published.
    static constexpr int meterPeriodMs = 67;

    CameraRecorder(int index, MediaPlatform *platform, QObject *parent = nullptr);
    ~CameraRecorder() override;

    int index() const override { return m_index; }

    void prepare(CaptureDevicePtr camera, std::optional<quint32> screenID,
                 CaptureDevicePtr microphone, RecordingResolution preset,
                 PrepareCompletion completion) override;
    void record(const QString &path, const EncoderSettings &encoder) override;
    void setFileLength(qint64 length) override { m_fileLength = length; }
    void stop() override;
    void close(std::function<void()> completion = {}) override;

    AudioLevels *audioLevels() override { return &m_audioLevels; }
    PreviewFeed *previewFeed() override { return m_persistentPreview; }
    QString readyDetail() const override { return m_readyDetail; }

    // The one preview feed, bound to the session while it runs.
    PreviewFeed *persistentPreview() const { return m_persistentPreview; }
    bool fileInProgress() const { return m_fileInProgress; }
    bool isClosing() const { return m_closing; }
    QString queueLabel() const;
    // The capture session (for tests and the benchmark; its methods belong
    // to the recorder's queue).
    CaptureSession *session() const { return m_session.get(); }

    // The label of a requested resolution in failure texts.
    static QString presetLabel(RecordingResolution preset);
    // The derived values of a file's end: whether the file is complete, and
    // the detail shown after "Capture ended: ".
    static bool finishedFlag(const std::optional<PlatformError> &error);
    static QString endDetail(const std::optional<PlatformError> &error);
    // The warning for a file recorded at 4K, or none when it measures
    // 3840 x 2160 (after rounding).
    static std::optional<QString> check4K(const std::optional<MediaFileInfo> &info);

private:
    // The refusal of the first step that failed, if any.
    std::optional<PlatformError> configureSession(const CaptureDevicePtr &camera,
                                                  std::optional<quint32> screenID,
                                                  const CaptureDevicePtr &microphone,
                                                  RecordingResolution preset);
    void handleRuntimeError(const std::optional<PlatformError> &error);
    void fileFinished(const QString &path, const std::optional<PlatformError> &error);
    // The file's last report (done); the recorder has no file in progress after it.
    void finishFile(RecorderEvent::Kind kind, const QString &finalText);
    void reportResult(const QString &path, std::optional<QString> warning, bool finished,
                      const QString &reason);
    void startMetering();
    void publishLevels();
    void resetPeaks();
    void emitEvent(RecorderEvent::Kind kind, const QString &text, bool done);
    void emitDiagnostic(const QString &text);
    // Runs fn on the main thread while this recorder exists.
    void onMain(std::function<void(CameraRecorder &)> fn);
    // A preview host took the feed (or gave it up).
    void previewHostChanged();

    const int m_index;
    MediaPlatform *const m_platform;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<CaptureSession> m_session;
    PreviewFeed *m_persistentPreview = nullptr; // the session's
    AudioLevels m_audioLevels;

    // Main thread.
    QString m_readyDetail;
    qint64 m_fileLength = 0;
    bool m_fileInProgress = false;
    std::optional<FileSummary> m_fileSummary; // of the file just finished
    bool m_closing = false;
    bool m_observing = false;

    // Recorder's queue.
    bool m_expects4K = false;
    // What the take's log should say about the screen captured (the
    // recorder's queue only).
    std::optional<QString> m_screenNote;
    // What it says about a camera whose own format is not the file's.
    std::optional<QString> m_formatNote;
    AudioMeter m_meter;
    QTimer *m_meterTimer = nullptr;
};

} // namespace orvendel
