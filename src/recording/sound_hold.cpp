// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/sound_hold.h"

#include "media/gst_pad_probe.h"
#include "platform/logging.h"

#include <utility>

namespace orvendel {

SoundHold::SoundHold(GstPad *pad, GstElementPtr pipeline)
    : m_pad(gstRef(pad)), m_pipeline(std::move(pipeline))
{}

std::shared_ptr<SoundHold> SoundHold::install(GstPad *pad, GstElementPtr pipeline)
{
    std::shared_ptr<SoundHold> hold(new SoundHold(pad, std::move(pipeline)));
    // Taken before the probe goes in, so that hold(), and a release() from the wait it arms,
    // cannot run until m_probe holds the probe's id.
    std::lock_guard lock(hold->m_mutex);
    hold->m_probe = addPadProbe<&SoundHold::hold>(pad,
                                                  GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK |
                                                                  GST_PAD_PROBE_TYPE_BUFFER |
                                                                  GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                                  hold.get());
    return hold;
}

bool SoundHold::release()
{
    gulong probe = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_released)
            return false;
        // Marked under the lock, so that when the timeout and the branch both release, only the
        // first gets true and removes the probe.
        m_released = true;
        probe = std::exchange(m_probe, 0);
    }
    // Removed outside the lock, which hold() also takes on the streaming thread.
    if (probe)
        gst_pad_remove_probe(m_pad.get(), probe);
    // Stops the wait for the first picture once the sound goes on.
    m_timeout.cancel();
    return true;
}

// The first sound held starts the wait for the picture; the sound stays in
// the queue while this probe is in place.
GstPadProbeReturn SoundHold::hold(GstPadProbeInfo *)
{
    std::lock_guard lock(m_mutex);
    // Only the first sound held arms the wait; after release every buffer passes.
    if (m_released || m_timeout.armed())
        return GST_PAD_PROBE_OK;
    GstHandle<GstClock> clock(gst_element_get_clock(m_pipeline.get()));
    // Without a pipeline clock no wait is armed.
    if (!clock)
        return GST_PAD_PROBE_OK;
    m_timeout.arm(clock.get(), gst_clock_get_time(clock.get()) + firstPictureWait,
                  [self = shared_from_this()] {
                      if (self->release())
                          qCWarning(lcCapture)
                              << "No picture reached the recording within eight seconds; "
                                 "recording the audio from the start time.";
                  });
    return GST_PAD_PROBE_OK;
}

} // namespace orvendel
