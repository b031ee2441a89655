// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/clock_timer.h"

#include <utility>

namespace orvendel {

void ClockTimer::arm(GstClock *clock, GstClockTime at, std::function<void()> due)
{
    std::lock_guard lock(m_mutex);
    // Once armed, further arm() calls are ignored until cancel() clears m_id, even after the timer
    // has fired.
    if (m_id)
        return;
    m_id.reset(gst_clock_new_single_shot_id(clock, at));
    // The clock owns the heap copy of due and deletes it when the clock id is freed, so the
    // function outlives this object while the wait is pending.
    gst_clock_id_wait_async(
        m_id.get(),
        [](GstClock *, GstClockTime, GstClockID, gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return TRUE;
        },
        new std::function<void()>(std::move(due)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void ClockTimer::cancel()
{
    ClockIdPtr id;
    {
        std::lock_guard lock(m_mutex);
        // m_id is taken out under the lock and unscheduled outside it; the id's reference is
        // dropped when id goes out of scope.
        id = std::move(m_id);
    }
    if (id)
        gst_clock_id_unschedule(id.get());
}

bool ClockTimer::armed() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_id);
}

} // namespace orvendel
