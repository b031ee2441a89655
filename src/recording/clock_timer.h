// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <gst/gst.h>

#include <functional>
#include <mutex>

namespace orvendel {

// A single-shot timer on a GStreamer clock (the pipeline's): once armed, it
// calls its function at the given clock time on that clock's own thread,
// unless it is cancelled first. The recording branch waits on the pipeline
// clock this way so that no streaming thread, and not the session's, ever
// blocks on a wait.
//
// Threads: arm(), cancel() and armed() from any thread (one lock inside);
// the function runs on the clock's thread, possibly while cancel() runs or
// after its owner is gone, so it must hold what it uses (the clock keeps the
// function until the timer is freed).
class ClockTimer
{
public:
    ClockTimer() = default;
    ~ClockTimer() { cancel(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    // Calls due at time at on clock. Does nothing when it is armed already
    // (fired or not) and not cancelled since.
    void arm(GstClock *clock, GstClockTime at, std::function<void()> due);
    // Takes the timer back: it does not fire after this, unless it is firing
    // right now. It can be armed again.
    void cancel();
    bool armed() const;

private:
    struct ClockIdTraits
    {
        static void unref(void *id) { gst_clock_id_unref(id); }
    };
    using ClockIdPtr = GstHandle<void, ClockIdTraits>;

    mutable std::mutex m_mutex;
    ClockIdPtr m_id; // under m_mutex
};

} // namespace orvendel
