// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvendel {

// The timing decisions of one recorded file, as plain numbers: times are
// nanoseconds of the capture pipeline's running time (or of a stream's own
// positions where said), sound is counted in samples at its rate. The
// recording branch's probes ask it and apply its answers; it holds no
// GStreamer types, so every decision can be checked against a table.
//
// Not thread-safe: the branch keeps it under its lock.
class RecordingTiming
{
public:
    // A block of sound or an encoded packet, as the probes see it.
    struct Span
    {
        qint64 start = 0;    // running time of its first sample
        qint64 duration = 0; // ns
    };

    // What becomes of a picture on its way to the encoder.
    enum class Picture {
        drop,  // before the file's time zero
        first, // the file's first picture: it sets time zero and carries the timecode
        keep,
        pastEnd, // at or after the file's end (see setLength)
    };

    // What becomes of a block of raw sound on its way to the encoder.
    struct SoundCut
    {
        bool drop = false;
        qint64 trimSamples = 0;  // samples left out at its start
        qint64 advance = 0;      // ns its time stamp moves on (and its duration shrinks)
        qint64 keepSamples = -1; // samples kept after those left out; -1: all the rest
    };

    // What becomes of an encoded sound packet on its way to the muxer.
    struct Packet
    {
        bool drop = false;
        qint64 delay = 0; // ns its time stamps move on
    };

    // The time-of-day timecode of a picture, as a frame rate counts it.
    struct Timecode
    {
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        int frames = 0;
        int fpsN = 30; // the rate the timecode counts at
        int fpsD = 1;
        bool dropFrame = false;

        // "HH:MM:SS:FF", or "HH:MM:SS;FF" when it drops frame numbers.
        QString text() const;
        friend bool operator==(const Timecode &, const Timecode &) = default;
    };

    // The AAC encoder (avenc_aac) primes its output: its first packet decodes
    // to this many samples of silence, and every sample after them comes out
    // this much later than the time it was stamped with. The sound goes into
    // the encoder that much earlier and the priming packet is left out, so
    // that each sample plays at the instant it was captured.
    static constexpr qint64 aacEncoderDelay = 1024;
    // Added to the instant the branch is linked, for the sound already on its
    // way through the tee when it is.
    static constexpr qint64 linkMargin = 20'000'000;

    // startRunningTime: the file starts with the first picture at or after
    // it. wallMinusRunningTime: the wall clock (Unix epoch, ns) minus the
    // pipeline's running time.
    RecordingTiming(qint64 startRunningTime, qint64 wallMinusRunningTime);

    qint64 startRunningTime() const { return m_start; }
    // The running time of the file's time zero, once known.
    std::optional<qint64> origin() const { return m_origin; }
    // The file's first picture has been taken.
    bool hasPicture() const { return m_hasPicture; }

    // A file of a set length: it ends this long after its first picture,
    // to the frame, sound included (0: it ends at the stop). frame: the
    // pictures' duration; a picture belongs to the file when it starts more
    // than half a frame before the end, so that a picture stamped a little
    // early or late is neither one too many nor one too few.
    void setLength(qint64 length, qint64 frame);
    qint64 length() const { return m_length; }
    // A stop asked for at running time now: a file of a set length ends
    // there when that comes before its length.
    void stopAt(qint64 now);
    // The running time the file ends at: its zero plus its length, or the
    // stop's instant if earlier. None without a length, or before the first
    // picture.
    std::optional<qint64> end() const;
    // Sound up to runningTime has come in (the end of a block).
    void soundCameUpTo(qint64 runningTime);
    // Every picture and, withSound, every sound up to the end has come in:
    // nothing more can go into the file, which can be closed. False
    // without an end.
    bool endReached(bool withSound) const;

    // The branch was linked to the tees at running time now: sound from before
    // that has passed the tee already, so the file cannot start earlier than
    // just after it. Returns how far the start moved on (0 when it did not).
    qint64 linkedAt(qint64 now);

    // A picture at runningTime reaches the branch.
    Picture takePicture(qint64 runningTime);

    // Sound is let on to the encoder (the first picture reached the
    // muxer, the wait for it gave up, or the file stops). Without a picture
    // the file's zero is its start time; false when the file stops before
    // it has one, and the sound is left out.
    bool admitSound(bool stopping);

    // A block of raw sound at rate on its way to the encoder: dropped when it
    // ends by the file's zero (or when none of its samples would be left),
    // cut to the sample at the zero when it straddles it; likewise at the
    // file's end, when it has one. Before the file has a zero, the sound is
    // kept as it is.
    SoundCut cutSound(Span block, qint64 samples, int rate) const;

    // Into the encoder: the sound's time stamp (a stream position) moves
    // back by the encoder's delay; none when the block starts earlier than
    // that delay and is left out.
    static qint64 encoderDelay(int rate);
    static std::optional<qint64> intoEncoder(qint64 position, int rate);

    // Out of the encoder: the priming packet (more than half of it before
    // the file's zero) is left out, and a first packet that starts a
    // fraction of a sample early moves on to the zero, so that the file's
    // first sound never comes before its first picture.
    Packet outOfEncoder(Span packet) const;

    // The timecode of the wall-clock instant of runningTime, at a picture
    // rate of fpsN/fpsD, counted as GStreamer counts it from a local time
    // of day (rates other than n/1 and n/1001 are rounded to whole frames a
    // second). None when the rate has no timecode. localOffset: seconds the
    // local time zone is ahead of UTC at that instant.
    std::optional<Timecode> timecodeAt(qint64 runningTime, int fpsN, int fpsD,
                                       qint64 localOffset) const;
    // The same from a local time of day, in nanoseconds since midnight.
    static std::optional<Timecode> timecodeOfDay(qint64 nsSinceMidnight, int fpsN, int fpsD);

    // The wall-clock instant (Unix epoch, ns) of a running time.
    qint64 wallClockAt(qint64 runningTime) const { return runningTime + m_wallMinusRunning; }

    // How many a running count (repeated or dropped pictures) grew since the
    // file's first picture, when it read atStart.
    static qint64 countSince(quint64 now, quint64 atStart);

private:
    qint64 m_start;
    qint64 m_wallMinusRunning;
    std::optional<qint64> m_origin;
    bool m_hasPicture = false;
    qint64 m_length = 0;
    qint64 m_frame = 0;
    std::optional<qint64> m_stop;
    bool m_picturesPastEnd = false;
    std::optional<qint64> m_soundUpTo;
};

} // namespace orvendel
