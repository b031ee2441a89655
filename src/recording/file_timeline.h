// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recording/recording_timing.h"

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace orvendel {

// The timeline of one recorded file: its timing decisions (RecordingTiming)
// and the state of its stop, under one lock, since the video path, the audio
// path and the session's thread all decide by them. Times are nanoseconds of
// the pipeline's running time.
//
// Threads: any; each call holds the lock briefly and calls nothing outside.
class FileTimeline
{
public:
    // length: the file ends this long after its first picture; 0: at the stop.
    FileTimeline(qint64 startRunningTime, qint64 wallMinusRunningTime, qint64 length);
    FileTimeline(const FileTimeline &) = delete;
    FileTimeline &operator=(const FileTimeline &) = delete;

    // The pictures' rate, which the file's length is counted in frames of.
    void setPictureRate(int fpsN, int fpsD);
    // See RecordingTiming.
    qint64 linkedAt(qint64 now);
    RecordingTiming::Picture takePicture(qint64 runningTime);
    std::optional<qint64> origin() const;
    // Sound is let on to the encoder; false when the file stops before its
    // first picture, and the sound is left out.
    bool admitSound();
    // Cuts a block of sound, and notes that sound came up to its end.
    RecordingTiming::SoundCut cutSound(RecordingTiming::Span block, qint64 samples, int rate);
    RecordingTiming::Packet outOfEncoder(RecordingTiming::Span packet) const;
    std::optional<RecordingTiming::Timecode> timecodeAt(qint64 runningTime, int fpsN, int fpsD,
                                                        qint64 localOffset) const;
    qint64 wallClockAt(qint64 runningTime) const;

    // What a stop asks of the file.
    enum class Stop {
        alreadyAsked, // a stop came before: nothing more to do
        endNow,
        waitForEnd, // takeEndDue() tells when the end has come in
    };
    // A stop asked for at running time now (none without a clock). A file of
    // a set length that has its first picture ends at its length or at now,
    // whichever comes first, once the pictures and sound (withSound) up to
    // there have come in. mayWait: whether anyone is told when that is.
    Stop requestStop(std::optional<qint64> now, bool withSound, bool mayWait);
    bool stopRequested() const;
    // The file ends now (now: the running time, for a file not stopped
    // before): nothing more goes in. false when it ended already.
    bool endNow(std::optional<qint64> now);
    // The branch goes: no sound is let on any more, and no end is waited for.
    void detaching();
    // A stop waits for the end, and every picture and sound (withSound) up
    // to it has come in: true once.
    bool takeEndDue(bool withSound);
    // The file's length: from its zero to its stop (or its end); 0 before
    // either is known.
    qint64 fileLength() const;

private:
    mutable std::mutex m_mutex;
    const qint64 m_length;
    RecordingTiming m_timing;
    bool m_stopRequested = false;
    bool m_stopping = false;
    bool m_endPending = false; // a stop waits for the end
    bool m_endSent = false;
    std::optional<qint64> m_stopRunningTime;
};

} // namespace orvendel
