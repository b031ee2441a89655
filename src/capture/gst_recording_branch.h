#pragma once

#include "capture/file_summary.h"
#include "capture/media_types.h"
#include "capture/picture_account.h"
#include "capture/recording_timing.h"
#include "encoding/encoder_settings.h"
#include "media/gst_handles.h"
#include "platform/capture_failure.h"

#include <QString>

#include <atomic>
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
// started together start with timecodes at most one frame apart. The
// decisions are RecordingTiming's; the probes here apply them.
//
// A file of a set length (a take of so many seconds) ends that long after
// its first picture, to the frame, whenever the stop comes: pictures and
// sound past its end are left out, and a stop asked for before the end has
// come in waits for it. A stop before the length ends the file at the
// stop's instant the same way, so no picture captured before the stop is
// lost on its way to the branch.
//
// The muxer must take the first picture before any sound (qtmux places the
// timecode track right only then): the sound is held in the branch's own
// audio queue, whose output is blocked until the first picture reaches the
// muxer, the file stops, or eight seconds pass. No thread waits on
// the branch for that: the tee and the meters keep running, and the queue
// holds the sound.
//
// Crash safety: qtmux writes a fragmented movie while it records (the index
// of the first fragment, then one fragment a second), so a killed process
// leaves a file that plays up to its last whole fragment. A clean end
// rewrites it as a regular movie with one index at the end.
//
// Threads: create(), attach(), requestStop(), detach() and summary() are
// called from the session's thread (one at a time); the probes run on the
// bin's streaming threads (the video path, the audio path, and the tee's
// threads at the queues' inputs). Each member below says which it belongs
// to.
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
        // A camera slower than the file: its own rate, so that the repeats
        // it calls for are not taken for lost pictures; 0 otherwise.
        int sourceFpsN = 0;
        int sourceFpsD = 1;
        // The file ends this long after its first picture; 0: at the stop.
        GstClockTime length = 0;
    };
    struct Events
    {
        // The first buffer reached the file (streaming thread).
        std::function<void()> firstBufferWritten;
        // The source changed its format mid-file; the file must end
        // (streaming thread). The branch already drops everything after it.
        std::function<void()> formatChanged;
        // The file started losing pictures, or keeps up again (streaming
        // thread).
        std::function<void(const PictureAccount::Change &)> lossChanged;
        // A stop waited for the file's end, and everything up to it has
        // come in (or the wait gave up): endNow() is due, from another
        // thread (streaming or clock thread). Without it a stop never waits.
        std::function<void()> endDue;
    };

    // Builds the bin for path; the failure says which element is missing.
    static Result<std::unique_ptr<GstRecordingBranch>, PlatformError>
    create(const QString &path, const Setup &setup, Events events);
    ~GstRecordingBranch();

    GstRecordingBranch(const GstRecordingBranch &) = delete;
    GstRecordingBranch &operator=(const GstRecordingBranch &) = delete;

    // Adds the bin to the running pipeline and links it to the tees. false
    // when it cannot start (the file cannot be opened, for example); the
    // pipeline bus has the error.
    bool attach();
    // Ends the file. One of a set length ends at its length or at the
    // instant of this call, whichever comes first, once the pictures and
    // sound up to there have come in (endDue then tells); any other file
    // ends at once, as endNow(). Safe to call more than once.
    void requestStop();
    // Ends the file now: unlinks from the tees once they are idle and sends
    // end-of-stream into the bin. Safe to call more than once.
    void endNow();
    // Takes the bin out of the pipeline and closes the file. From any thread
    // that is not one of the bin's streaming threads.
    void detach();

    bool contains(GstObject *object) const;
    // A picture reached the muxer (a file of sound alone is no recording).
    bool wrotePicture() const { return m_wrotePicture; }
    bool stopRequested() const { return m_stopRequested; }
    bool formatChangedMidFile() const { return m_formatChanged; }
    // The file's pictures, counted as they went in (see PictureAccount):
    // its length is up to the stop, or to its last picture when it ended
    // on its own; and its start timecode.
    FileSummary summary();

private:
    struct Link
    {
        GstElementPtr tee;
        GstPadPtr teePad;
        GstPadPtr ghostPad;
    };

    explicit GstRecordingBranch(const Setup &setup);
    // The reason the bin cannot be built, if any.
    std::optional<QString> build(const QString &path);

    // Probes, on the bin's streaming threads.
    GstPadProbeReturn handleVideo(GstPadProbeInfo *info);
    GstPadProbeReturn handleAudio(GstPadProbeInfo *info);
    GstPadProbeReturn noteVideoAtMuxer(GstPadProbeInfo *info);
    GstPadProbeReturn holdSound(GstPadProbeInfo *info);
    GstPadProbeReturn advanceSound(GstPadProbeInfo *info);
    GstPadProbeReturn dropPriming(GstPadProbeInfo *info);
    GstPadProbeReturn noteFileStarted(GstPadProbeInfo *info);
    GstPadProbeReturn handleStreamEvent(GstEvent *event, GstSegment &segment, GstCapsPtr &known,
                                        GstCaps **first);
    void noteFormatChange();
    // From the probes: tells endDue when a stop waits and the end has come.
    void endIfDue();
    // The pipeline's running time now, if it has a clock.
    std::optional<qint64> runningTimeNow() const;
    // Lets the held sound on to the encoder (any thread but the audio path's).
    void releaseSound();
    void attachTimecode(GstBuffer *buffer, GstClockTime runningTime);
    // Pictures the constant-rate stage dropped so far; none when it only
    // thins out a source faster than the file (that is no loss).
    std::optional<quint64> rateDrops() const;
    // The constant-rate stage whose drops are lost pictures, if any.
    GstElementPtr countedRateStage() const;
    // Counts a picture going in; false when it is a repeat that is not to
    // be encoded (the encoder is behind) but held as a longer showing of
    // the picture before.
    bool notePicture(GstBuffer *buffer, GstClockTime runningTime, bool first);
    bool encoderBehind() const;

    // The session's thread; fixed once attached.
    Setup m_setup;
    Events m_events;
    GstElementPtr m_bin;
    GstElement *m_videoQueue = nullptr; // owned by m_bin
    std::vector<Link> m_links;
    bool m_attached = false;

    // The video path's streaming thread.
    GstSegment m_videoSegment{};
    GstCapsPtr m_videoCaps;
    int m_fpsN = 30;
    int m_fpsD = 1;
    GstElementPtr m_rateStage; // see countedRateStage(); set at the file's first picture

    // The audio path's streaming thread (audio queue to muxer).
    GstSegment m_audioSegment{};
    GstCapsPtr m_audioCaps;
    int m_audioRate = 0;
    int m_audioBytesPerFrame = 0;
    bool m_audioStarted = false;

    // The hold on the sound at the audio queue's output: a blocking probe
    // until the first picture reaches the muxer, the file stops, or the
    // timeout on the pipeline clock fires. Shared with that clock's thread,
    // which may fire as the branch goes; null without a microphone.
    struct SoundHold
    {
        std::mutex mutex;
        GstPadPtr pad;
        gulong probe = 0;             // under mutex
        GstClockID timeout = nullptr; // under mutex; owned
        bool released = false;        // under mutex
        // Removes the probe and the timeout; false when already released.
        bool release();
    };
    std::shared_ptr<SoundHold> m_hold; // set in build()

    // A stop that waits for the end has a limit on the pipeline clock, after
    // which the file ends with what came (a source that stalled). Shared
    // with that clock's thread.
    struct EndWait
    {
        std::mutex mutex;
        GstClockID timeout = nullptr; // under mutex; owned
        void arm(GstClock *clock, GstClockTime at, std::function<void()> due);
        void cancel();
    };
    std::shared_ptr<EndWait> m_endWait = std::make_shared<EndWait>();

    // Shared between the video, audio, tee, stop and detach threads.
    std::mutex m_mutex;
    RecordingTiming m_timing;                // under m_mutex
    bool m_stopping = false;                 // under m_mutex
    bool m_endPending = false;               // under m_mutex: a stop waits for the end
    bool m_endSent = false;                  // under m_mutex
    PictureAccount m_account;                // under m_mutex
    quint64 m_rateDropsAtStart = 0;          // under m_mutex
    std::optional<qint64> m_stopRunningTime; // under m_mutex
    QString m_startTimecode;                 // under m_mutex
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_formatChanged{false};
    std::atomic<bool> m_fileStarted{false};
    std::atomic<bool> m_wrotePicture{false};
    std::atomic<qint64> m_framesWritten{0};
};

} // namespace orvendel
