// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/stream_format_watch.h"

#include "media/gst_pad_probe.h"

#include <utility>

namespace orvendel {

StreamFormatWatch::StreamFormatWatch(Events events) : m_events(std::move(events))
{
    // The segment starts as a default TIME segment, so runningTime() converts against it until the
    // path's first segment event replaces it.
    gst_segment_init(&m_segment, GST_FORMAT_TIME);
}

void StreamFormatWatch::install(GstPad *pad)
{
    addPadProbe<&StreamFormatWatch::handleEvent>(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, this);
}

GstClockTime StreamFormatWatch::runningTime(GstClockTime position) const
{
    if (!GST_CLOCK_TIME_IS_VALID(position))
        return GST_CLOCK_TIME_NONE;
    return gst_segment_to_running_time(&m_segment, GST_FORMAT_TIME, position);
}

GstPadProbeReturn StreamFormatWatch::handleEvent(GstPadProbeInfo *info)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        // Each segment event overwrites the stored segment, so conversions use the latest one.
        gst_event_copy_segment(event, &m_segment);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        // Only caps that differ from the kept ones are dropped and reported. m_caps is not
        // replaced, so every later differing caps event is dropped and reported again, while equal
        // caps pass.
        if (m_caps && !gst_caps_is_equal(caps, m_caps.get())) {
            if (m_events.changed)
                m_events.changed();
            return GST_PAD_PROBE_DROP;
        }
        if (!m_caps) {
            // The first caps get a reference of their own because the parsed caps belong to the
            // event.
            m_caps = GstCapsPtr::ref(caps);
            if (m_events.firstFormat)
                m_events.firstFormat(caps);
        }
    }
    return GST_PAD_PROBE_OK;
}

} // namespace orvendel
