// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>

namespace orvendel {

class FileTimeline;
class StreamFormatWatch;

// Cuts a file's sound to its pictures: the raw sound is cut to the sample at
// the file's zero (its first picture) and at its end, goes into the AAC
// encoder early by the encoder's delay, and comes out without the encoder's
// priming packet and never before the first picture. The decisions are
// the timeline's (RecordingTiming); the probes here apply them.
//
// Threads: its probes, setFormat() and soundCame run on the audio path's
// streaming thread (the audio queue's output through the encoder to the
// muxer).
class SoundCut
{
public:
    // watch: the audio path's format (its segment); fileEnded: the branch
    // drops everything once the format changed; soundCame: sound up to a
    // new time came in (a stop may be waiting for it).
    SoundCut(FileTimeline &timeline, const StreamFormatWatch &watch,
             const std::atomic<bool> &fileEnded, std::function<void()> soundCame);
    SoundCut(const SoundCut &) = delete;
    SoundCut &operator=(const SoundCut &) = delete;

    // The sound's format, from the path's first caps.
    void setFormat(GstCaps *caps);
    // rawSound: past the hold, before the converter; intoEncoder: the
    // encoder's input; outOfEncoder: the parser's output. The cut must
    // outlive the probes.
    void install(GstPad *rawSound, GstPad *intoEncoder, GstPad *outOfEncoder);

private:
    GstPadProbeReturn cutRaw(GstPadProbeInfo *info);
    GstPadProbeReturn advance(GstPadProbeInfo *info);
    GstPadProbeReturn dropPriming(GstPadProbeInfo *info);

    FileTimeline &m_timeline;
    const StreamFormatWatch &m_watch;
    const std::atomic<bool> &m_fileEnded;
    const std::function<void()> m_soundCame;
    int m_rate = 0;
    int m_bytesPerFrame = 0;
    bool m_started = false;
};

} // namespace orvendel
