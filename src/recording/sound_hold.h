// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"
#include "recording/clock_timer.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace orvendel {

// The hold on a file's sound until its first picture reaches the muxer: qtmux
// must take the first picture before any sound (it places the timecode track
// right only then). A blocking probe at the output of the branch's audio
// queue keeps the sound in the queue; no thread waits on the branch for it,
// and the tee and the meters keep running. The hold ends when the first
// picture reaches the muxer, when the file stops, or when no picture came
// within firstPictureWait (an encoder that keeps it, a stalled source),
// measured on the pipeline clock, well before the queue is full and the tee
// would wait.
//
// Threads: the probe runs on the audio path's streaming thread and arms the
// wait at the first sound held; the wait fires on the pipeline clock's
// thread; release() from any thread but the audio path's. Owned through a
// shared_ptr, since the clock's thread may release it as the branch goes.
class SoundHold : public std::enable_shared_from_this<SoundHold>
{
public:
    // How long the sound waits for the first picture.
    static constexpr GstClockTime firstPictureWait = 8 * GST_SECOND;

    // Holds the sound at pad (the audio queue's output) from now on.
    static std::shared_ptr<SoundHold> install(GstPad *pad, GstElementPtr pipeline);
    SoundHold(const SoundHold &) = delete;
    SoundHold &operator=(const SoundHold &) = delete;

    // Lets the sound go on; false when it was let go already.
    bool release();

private:
    SoundHold(GstPad *pad, GstElementPtr pipeline);
    GstPadProbeReturn hold(GstPadProbeInfo *info);

    const GstPadPtr m_pad;
    const GstElementPtr m_pipeline;
    std::mutex m_mutex;
    gulong m_probe = 0;      // under m_mutex
    bool m_released = false; // under m_mutex
    ClockTimer m_timeout;
};

} // namespace orvendel
