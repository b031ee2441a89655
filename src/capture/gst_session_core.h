#pragma once

#include "capture/capture_session.h"
#include "capture/gst_capture_device.h"
#include "capture/gst_capture_session_preview.h"
#include "capture/gst_recording_branch.h"
#include "media/gst_handles.h"

#include <gst/app/gstappsink.h>

#include <QRect>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvendel {

// Codes of the errors the capture session reports itself, in its own domain.
inline constexpr int noMediaWrittenCode = -11805;
inline constexpr int recordingFailedCode = -11800;

// What a GstCaptureSession shares with the threads that work for it: the
// pipeline, what was configured (the recorder's queue only) and the state
// kept with the streaming threads, the bus and GStreamer's worker threads
// (behind mutex). Its parts live in one file per concern: gst_session_graph
// (building the pipeline, preview and meter outputs), gst_session_sources
// (devices and displays), gst_session_files (the movie files),
// gst_session_bus (errors) and gst_capture_session (running and stopping).
class GstSessionCore : public std::enable_shared_from_this<GstSessionCore>
{
public:
    enum class Phase { configuring, starting, running, stopped };
    enum class Picture { none, camera, screen };

    explicit GstSessionCore(int index) : index(index) {}
    // The probes and callbacks of the pipeline borrow the core: they end
    // with the pipeline's streaming threads, here at the latest.
    ~GstSessionCore()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    const int index;
    GstElementPtr pipeline;

    // Configuration: the recorder's queue only.
    Picture picture = Picture::none;
    GstElementPtr pictureSource;
    std::shared_ptr<const GstCaptureDevice> camera;
    QRect screenRect;
    double screenScale = 1.0;
    int screenFpsN = 30;
    int screenFpsD = 1;
    bool pictureAdded = false;
    std::optional<SessionPreset> preset;
    GstElementPtr microphoneSource;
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
    GstElementPtr videoTee;
    GstElementPtr audioTee;
    GstClockTime lastPreview = GST_CLOCK_TIME_NONE; // a streaming thread's

    // Bus (gst_session_bus.cpp).
    void watchBus();
    void unwatchBus();
    void handleMessage(GstMessage *message);
    void reportRuntimeError(std::optional<PlatformError> error);
    // Files (gst_session_files.cpp).
    void scheduleFileEnd(const std::shared_ptr<GstRecordingBranch> &branch,
                         std::optional<PlatformError> error);
    void finishFile(const std::shared_ptr<GstRecordingBranch> &branch,
                    std::optional<PlatformError> error);
    void stopFile();
    // The pipeline's graph and its outputs (gst_session_graph.cpp).
    void deliverPreview(GstAppSink *sink);
    void deliverMeterBlock(GstAppSink *sink);
    GstPadProbeReturn noteFirstPicture(GstPadProbeInfo *info);
    GstPadProbeReturn thinPreview(GstPadProbeInfo *info);
    bool build();
    void unregisterLoad();
};

} // namespace orvendel
