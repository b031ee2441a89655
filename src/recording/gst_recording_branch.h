// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"
#include "platform/capture_failure.h"
#include "recording/clock_timer.h"
#include "recording/file_summary.h"
#include "recording/file_timeline.h"
#include "recording/picture_account.h"
#include "recording/stream_format_watch.h"
#include "recording/timecode_stamp.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvendel {

class PictureCount;
class SoundCut;
class SoundHold;

// One movie file, written from a running capture pipeline: a bin with the
// H.264 and AAC encoders, qtmux and a file sink, fed from the pipeline's
// video tee (and audio tee, with a microphone). The capture, the preview and
// the meter keep running while files come and go. The session links the
// bin's inputs to the tees once it is attached, and unlinks them when the
// file ends.
//
// Timing: the file starts with the first picture captured at or after the
// start time, and the audio is cut at that same instant, so both tracks
// begin at zero together. That first picture carries a time-of-day timecode
// taken from the wall clock at its capture time, so files of perspectives
// started together start with timecodes at most one frame apart. The
// decisions are RecordingTiming's (kept by FileTimeline); the probe objects
// apply them: the picture path here, SoundHold, SoundCut, PictureCount,
// TimecodeStamp, and a StreamFormatWatch on each path.
//
// A file of a set length (a take of so many seconds) ends that long after
// its first picture, to the frame, whenever the stop comes: pictures and
// sound past its end are left out, and a stop asked for before the end has
// come in waits for it. A stop before the length ends the file at the
// stop's instant the same way, so no picture captured before the stop is
// lost on its way to the branch.
//
// Crash safety: qtmux writes a fragmented movie while it records (the index
// of the first fragment, then one fragment a second), so a killed process
// leaves a file that plays up to its last whole fragment. A clean end
// rewrites it as a regular movie with one index at the end.
//
// Threads: create(), attach(), requestStop(), letGo(), remove() and
// summary() are called from the session's thread (one at a time); endNow()
// from the session's thread or the one it ends the file from. The probes
// run on the bin's streaming threads: the video path (the video queue's
// output to the encoder), the encoded paths to the muxer and the file, the
// audio path (the audio queue's output through the AAC encoder), and the
// pipeline clock's thread for the timers. Each member below says which it
// belongs to; each probe object says the same of itself.
class GstRecordingBranch
{
public:
    struct Setup
    {
        GstElementPtr pipeline;
        GstElementPtr videoTee;
        GstElementPtr audioTee; // null without a microphone
        // The H.264 encoder, made and set up for this file by the session;
        // a hardware encoder takes NV12 pictures, x264 I420.
        GstElementPtr videoEncoder;
        bool hardwareEncoder = false;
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
        // come in (or the wait gave up): the file is to end now, from another
        // thread (streaming or clock thread). Without it a stop never waits.
        std::function<void()> endDue;
    };
    // One input of the bin, and the tee that is to feed it.
    struct Input
    {
        GstElementPtr tee;
        GstPadPtr pad;
    };

    // Builds the bin for path; the failure says which element is missing.
    static Result<std::unique_ptr<GstRecordingBranch>> create(const QString &path,
                                                              const Setup &setup, Events events);
    ~GstRecordingBranch();

    GstRecordingBranch(const GstRecordingBranch &) = delete;
    GstRecordingBranch &operator=(const GstRecordingBranch &) = delete;

    // Adds the bin to the running pipeline; its inputs are to be linked
    // right after. false when it cannot start (the file cannot be opened,
    // for example); the pipeline bus has the error.
    bool attach();
    // The video input, then the sound's (with a microphone).
    const std::vector<Input> &inputs() const { return m_inputs; }
    // Asks the file to stop. One of a set length ends at its length or at
    // the instant of this call, whichever comes first, once the pictures
    // and sound up to there have come in (endDue then tells); any other file
    // ends at once: true when it is to end now (see endNow()). Safe to call
    // more than once.
    bool requestStop();
    // The file takes nothing more: true the first time, when the caller is
    // to end the inputs (unlink them from the tees once those are idle, and
    // send end-of-stream into them).
    bool endNow();
    // Lets go of all the file holds back (its sound, the wait for its end):
    // its inputs can then be unlinked without waiting on it.
    void letGo();
    // Takes the bin out of the pipeline and closes the file, once its inputs
    // are unlinked. From any thread that is not one of the bin's streaming
    // threads.
    void remove();

    bool contains(GstObject *object) const;
    // A picture reached the muxer (a file of sound alone is no recording).
    bool wrotePicture() const { return m_wrotePicture; }
    bool stopRequested() const { return m_timeline.stopRequested(); }
    bool formatChangedMidFile() const { return m_formatChanged; }
    // The file's pictures, counted as they went in (see PictureAccount):
    // its length is up to the stop, or to its last picture when it ended
    // on its own; and its start timecode.
    FileSummary summary() const;

private:
    explicit GstRecordingBranch(const Setup &setup, Events events);
    // The reason the bin cannot be built, if any.
    std::optional<QString> build(const QString &path);

    // Probes, on the bin's streaming threads.
    GstPadProbeReturn handlePicture(GstPadProbeInfo *info);
    GstPadProbeReturn noteVideoAtMuxer(GstPadProbeInfo *info);
    GstPadProbeReturn noteFileStarted(GstPadProbeInfo *info);
    void noteVideoFormat(GstCaps *caps);
    void noteFormatChange();
    // From the probes: tells endDue when a stop waits and the end has come.
    void endIfDue();
    // The pipeline's running time now, if it has a clock.
    std::optional<qint64> runningTimeNow() const;
    // Lets the held sound on to the encoder (any thread but the audio path's).
    void releaseSound();

    // The session's thread; fixed once attached.
    Setup m_setup;
    const Events m_events;
    GstElementPtr m_bin;
    std::vector<Input> m_inputs;
    bool m_attached = false;

    // Any thread (each locks itself).
    FileTimeline m_timeline;
    TimecodeStamp m_stamp{m_timeline}; // stamps on the video path
    // Set in build(); their probes run on the paths they watch.
    StreamFormatWatch m_videoWatch;
    StreamFormatWatch m_audioWatch;
    std::unique_ptr<PictureCount> m_count;
    std::unique_ptr<SoundCut> m_cut;   // null without a microphone
    std::shared_ptr<SoundHold> m_hold; // null without a microphone
    // A stop that waits for the end has a limit on the pipeline clock, after
    // which the file ends with what came (a source that stalled).
    ClockTimer m_endWait;

    // The video path's streaming thread.
    int m_fpsN;
    int m_fpsD;

    // Told from any thread.
    std::atomic<bool> m_formatChanged{false};
    std::atomic<bool> m_fileStarted{false};
    std::atomic<bool> m_wrotePicture{false};
};

} // namespace orvendel
