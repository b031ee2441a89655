// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/capture_session.h"
#include "capture/gst_session_files.h"
#include "capture/gst_session_outputs.h"
#include "capture/gst_session_sources.h"
#include "capture/preview_feed.h"
#include "media/gst_bus_observer.h"
#include "media/gst_handles.h"

#include <QSize>

#include <memory>
#include <optional>

namespace orvendel {

class GstSessionFailure;
class PortalScreenAccess;

// A capture session on GStreamer: one pipeline per recorder that runs from
// start to stop, with the picture source (a camera, or a display), an
// optional microphone, a small preview branch and the level meter's sample
// output; the movie file is a branch added while the pipeline runs.
//
// It is made of parts that own their state: the sources (GstSessionSources),
// the preview and meter outputs (GstSessionOutputs) and the files
// (GstSessionFiles). The session holds the pipeline, its one bus observer
// and whether it runs.
//
// Threads: every CaptureSession method runs on the recorder's queue (but
// previewFeed()), which owns the pipeline, the bus observer, the parts'
// configuration and the session's phase below; the bus is read there, from
// the queue's event loop or while a step waits there (start, stop). Each
// part and the session install their own filter on the observer, in this
// order: files (the branch's errors and end), sources (the errors of a
// device being opened), the session (pipeline errors, the end of stream,
// the first picture). Streaming threads touch only the outputs part (see
// there) and the first picture's probe, which posts on the bus. Runtime
// failures reach the main thread through GstSessionFailure.
class GstCaptureSession : public CaptureSession, private GstBusFilter
{
public:
    // portal: where screens come from the desktop portal (Wayland), else null.
    explicit GstCaptureSession(int index, std::shared_ptr<PortalScreenAccess> portal = nullptr);
    ~GstCaptureSession() override;

    bool createScreenInput(quint32 displayID) override;
    std::optional<QString> screenInputFailure() override;
    std::optional<QString> screenInputNote() override;
    void setScreenMinFrameDuration(int value, int timescale) override;
    void setScreenCapturesCursor(bool capturesCursor) override;
    void setScreenScaleFactor(double factor) override;

    std::optional<PlatformError> createCameraInput(const CaptureDevicePtr &camera) override;
    bool addPictureInput() override;

    bool canRecordAt(RecordingResolution preset) override;
    std::optional<QString> presetRefusal(RecordingResolution preset, const QString &label) override;
    std::optional<QString> slowSourceRate() override;
    std::optional<QString> sourceFormatNote() override;
    bool setRecordingResolution(RecordingResolution preset) override;

    std::optional<PlatformError> createMicrophoneInput(const CaptureDevicePtr &microphone) override;
    bool addMicrophoneInput() override;

    bool addMovieOutput() override;

    bool addMeterOutput() override;
    void setMeterDelegate(std::function<void(const AudioBlock &)> delegate,
                          SerialQueue *queue) override;

    void setRuntimeErrorHandler(std::function<void(std::optional<PlatformError>)> handler) override;

    void startRunning() override;
    bool isRunning() override;
    void stopRunning() override;
    void removeAllInputsAndOutputs() override;

    void startRecording(const QString &path, const EncoderSettings &encoder,
                        RecordingDelegate delegate) override;
    bool isRecording() override;
    void stopRecording() override;

    PreviewFeed *previewFeed() override;

    // The pipeline, for tests and the benchmark.
    GstElement *pipeline() const;

private:
    enum class Phase { configuring, starting, running, stopped };

    // Pipeline errors, the end of stream and the first picture.
    bool processBusMessage(GstMessage *message) override;
    // The first picture's probe, on the picture's streaming thread: tells
    // the queue on the bus.
    GstPadProbeReturn noteFirstPicture(GstPadProbeInfo *info);
    bool build();

    const int m_index;
    const GstElementPtr m_pipeline;
    PreviewFeed m_feed; // any thread; outlives the outputs that feed it
    const std::shared_ptr<GstSessionFailure> m_failure;
    GstBusObserver m_bus; // outlives the parts that filter on it
    GstSessionFiles m_files;
    GstSessionSources m_sources;
    GstSessionOutputs m_outputs;

    // The recorder's queue.
    Phase m_phase = Phase::configuring;
    bool m_built = false;
    // Posted on the bus by the first picture's probe, noted when read.
    bool m_firstPicture = false;
    std::optional<PlatformError> m_pendingError; // while configuring or starting
    GstElementPtr m_videoTee;
    GstElementPtr m_audioTee;
    QSize m_pictureSize;
    int m_fpsN = 30;
    int m_fpsD = 1;
    int m_sourceFpsN = 0; // a camera slower than the file; 0 otherwise
    int m_sourceFpsD = 1;
};

} // namespace orvendel
