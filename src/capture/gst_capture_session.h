#pragma once

#include "capture/capture_session.h"
#include "capture/preview_feed.h"
#include "media/gst_handles.h"

#include <memory>

namespace orvendel {

class GstSessionCore;
class PortalScreenAccess;

// A capture session on GStreamer: one pipeline per recorder that runs from
// start to stop, with the picture source (a camera, or an X11 display through
// ximagesrc), an optional microphone, a small preview branch and the level
// meter's sample output; the movie file is a branch added while the pipeline
// runs (GstRecordingBranch). The pipeline's bus is read on the recorder's
// queue, from its event loop or while a step waits there (start, stop), so
// the session's state belongs to that one thread; runtime errors are passed
// on to the main thread.
class GstCaptureSession : public CaptureSession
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

    bool canSetSessionPreset(SessionPreset preset) override;
    bool setSessionPreset(SessionPreset preset) override;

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

    void startRecording(const QString &path, RecordingDelegate delegate) override;
    bool isRecording() override;
    void stopRecording() override;

    PreviewFeed *previewFeed() override;

    // The pipeline, for tests and the benchmark.
    GstElement *pipeline() const;

private:
    bool createPortalScreenInput(quint32 displayID);

    std::shared_ptr<GstSessionCore> m_core;
    PreviewFeed m_feed;
};

} // namespace orvendel
