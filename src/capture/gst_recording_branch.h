#pragma once

#include "capture/encoder_settings.h"
#include "capture/media_types.h"
#include "media/gst_handles.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvendel {

// One movie file, written from a running capture pipeline: a bin with the
// H.264 and AAC encoders, qtmux and a file sink, fed from the pipeline's
// video tee (and audio tee, with a microphone). The capture, the preview and
// the meter keep running while files come and go.
//
// Timing: the file starts with the first picture captured at or after the
// start time, and the audio is cut at that same instant, so both tracks
// begin at zero together. That first picture carries a time-of-day timecode
// taken from the wall clock at its capture time, so files of perspectives
// started together start with timecodes at most one frame apart.
//
// Crash safety: qtmux rewrites its index at the front of the file every
// second, so a killed process leaves a movie that plays up to then.
class GstRecordingBranch
{
public:
    struct Setup
    {
        GstElementPtr pipeline;
        GstElementPtr videoTee;
        GstElementPtr audioTee; // null without a microphone
        EncoderSettings encoder;
        GstClockTime startRunningTime = 0; // first picture at or after this
        // Wall clock (Unix epoch, ns) minus pipeline running time: the
        // wall-clock instant of any running time.
        qint64 wallMinusRunningTime = 0;
    };
    struct Events
    {
        // The first buffer reached the file (streaming thread).
        std::function<void()> firstBufferWritten;
        // The source changed its format mid-file; the file must end
        // (streaming thread). The branch already drops everything after it.
        std::function<void()> formatChanged;
    };

    // Builds the bin for path; null with *error when an element is missing.
    static std::unique_ptr<GstRecordingBranch> create(const QString &path, const Setup &setup,
                                                      Events events, QString *error);
    ~GstRecordingBranch();

    GstRecordingBranch(const GstRecordingBranch &) = delete;
    GstRecordingBranch &operator=(const GstRecordingBranch &) = delete;

    // Adds the bin to the running pipeline and links it to the tees. false
    // when it cannot start (the file cannot be opened, for example); the
    // pipeline bus has the error.
    bool attach();
    // Ends the file: unlinks from the tees once they are idle and sends
    // end-of-stream into the bin. Safe to call more than once.
    void requestStop();
    // Takes the bin out of the pipeline and closes the file. From any thread
    // that is not one of the bin's streaming threads.
    void detach();

    bool contains(GstObject *object) const;
    // A picture reached the muxer (a file of sound alone is no recording).
    bool wrotePicture() const { return m_wrotePicture; }
    bool stopRequested() const { return m_stopRequested; }
    bool formatChangedMidFile() const { return m_formatChanged; }

private:
    struct Link
    {
        GstElementPtr tee;
        GstPadPtr teePad;
        GstPadPtr ghostPad;
    };

    GstRecordingBranch() = default;
    bool build(const QString &path, QString *error);

    // Probes, on the bin's streaming threads.
    GstPadProbeReturn handleVideo(GstPadProbeInfo *info);
    GstPadProbeReturn handleAudio(GstPadProbeInfo *info);
    GstPadProbeReturn noteVideoAtMuxer(GstPadProbeInfo *info);
    GstPadProbeReturn noteFileStarted(GstPadProbeInfo *info);
    GstPadProbeReturn handleStreamEvent(GstEvent *event, GstSegment &segment, GstCapsPtr &known,
                                        GstCaps **first);
    void noteFormatChange();
    void attachTimecode(GstBuffer *buffer, GstClockTime runningTime);

    Setup m_setup;
    Events m_events;
    GstElementPtr m_bin;
    std::vector<Link> m_links;
    bool m_attached = false;

    // Streaming-thread state of the video and audio paths.
    GstSegment m_videoSegment{};
    GstSegment m_audioSegment{};
    GstCapsPtr m_videoCaps;
    GstCapsPtr m_audioCaps;
    int m_fpsN = 30;
    int m_fpsD = 1;
    int m_audioRate = 0;
    int m_audioBytesPerFrame = 0;
    bool m_audioStarted = false;

    // Shared between the video, audio, stop and detach threads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<GstClockTime> m_origin; // running time of the file's time zero
    bool m_videoAtMuxer = false;
    bool m_timecodeDone = false;
    bool m_stopping = false;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_formatChanged{false};
    std::atomic<bool> m_fileStarted{false};
    std::atomic<bool> m_wrotePicture{false};
};

} // namespace orvendel
