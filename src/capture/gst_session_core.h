#pragma once

#include "capture/capture_session.h"
#include "capture/gst_capture_session_preview.h"
#include "capture/gst_recording_branch.h"
#include "devices/gst_capture_device.h"
#include "devices/portal_screen_access.h"
#include "media/gst_handles.h"

#include <gst/app/gstappsink.h>

#include <QRect>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace orvendel {

// Codes of the errors the capture session reports itself, in its own domain.
inline constexpr int noMediaWrittenCode = -11805;
inline constexpr int recordingFailedCode = -11800;

// The application message the first picture's probe posts on the bus.
inline constexpr char firstPictureMessage[] = "orvendel-first-picture";

// What a GstCaptureSession shares with the threads that work for it. The
// pipeline, what was configured and the session's state belong to the
// recorder's queue, which reads the pipeline's bus as well; only what the
// streaming threads and the main thread use is behind mutex. Its parts live
// in one file per concern: gst_session_graph (building the pipeline, preview
// and meter outputs), gst_session_sources (devices and displays),
// gst_session_files (the movie files), gst_session_bus (the bus) and
// gst_capture_session (running and stopping).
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
    // On the portal path: the desktop portal's screen cast the picture
    // comes from (the stream lasts as long as this is held), and what the
    // recorder is told about it.
    std::shared_ptr<PortalScreenAccess> portal;
    PortalScreenCastPtr screenCast;
    std::optional<QString> screenFailure;
    std::optional<QString> screenNote;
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

    // The session's state: the recorder's queue only, where the bus is
    // read as well.
    GstBusPtr bus;
    std::unique_ptr<QSocketNotifier> busNotifier; // lives on the queue's thread
    Phase phase = Phase::configuring;
    // Posted on the bus by the first picture's probe, noted when read.
    bool firstPicture = false;
    // One failure makes several messages (the element's error, its source's
    // "internal data stream error", the end of stream): the first is told.
    bool runtimeFailureReported = false;
    std::optional<PlatformError> pendingError; // while configuring or starting
    std::shared_ptr<GstRecordingBranch> recording;
    CaptureSession::RecordingDelegate recordingDelegate;
    GstElementPtr videoTee;
    GstElementPtr audioTee;

    // Shared with the streaming threads (the preview's and the meter's
    // samples) and the main thread (runtime errors), behind mutex.
    std::mutex mutex;
    std::function<void(std::optional<PlatformError>)> runtimeHandler;
    std::function<void(const AudioBlock &)> meterDelegate;
    SerialQueue *meterQueue = nullptr;
    PreviewFeed *feed = nullptr;

    // Set once, then used by the preview's streaming thread.
    std::shared_ptr<GstPreviewConverter> previewConverter = std::make_shared<GstPreviewConverter>();
    GstClockTime lastPreview = GST_CLOCK_TIME_NONE; // the preview's streaming thread's

    // Bus (gst_session_bus.cpp), all on the recorder's queue.
    // Handles messages as they come, from the calling thread's event loop.
    void watchBus();
    void unwatchBus();
    // Handles every message waiting on the bus.
    void drainBus();
    // Handles messages as they come until done() or the timeout; done().
    bool waitOnBus(std::chrono::nanoseconds timeout, const std::function<bool()> &done);
    void handleMessage(GstMessage *message);
    void reportRuntimeError(std::optional<PlatformError> error);
    // Files (gst_session_files.cpp). A file ends once: later calls for the
    // same branch do nothing.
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
