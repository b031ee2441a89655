// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <gst/gst.h>

#include <functional>

namespace orvendel {

// The format of one path into a file, the video path's or the audio path's:
// its segment, which turns the path's time stamps into running time, and
// its caps. One track of a movie file has one format: the first caps are
// handed on (the picture rate, the sound's sample rate), and caps that
// differ from them are dropped and told, after which the branch drops all
// that follows and ends the file.
//
// Threads: the probe, runningTime() and firstFormat run on that path's
// streaming thread; changed runs there too.
class StreamFormatWatch
{
public:
    struct Events
    {
        // The path's first caps (borrowed for the call).
        std::function<void(GstCaps *)> firstFormat;
        // Caps that differ from the first ones came.
        std::function<void()> changed;
    };

    explicit StreamFormatWatch(Events events);
    StreamFormatWatch(const StreamFormatWatch &) = delete;
    StreamFormatWatch &operator=(const StreamFormatWatch &) = delete;

    // Watches the events that pass pad; the watch must outlive the probe.
    void install(GstPad *pad);
    // The running time of a time stamp of this path, if it has one.
    GstClockTime runningTime(GstClockTime position) const;

private:
    GstPadProbeReturn handleEvent(GstPadProbeInfo *info);

    const Events m_events;
    GstSegment m_segment{};
    GstCapsPtr m_caps;
};

} // namespace orvendel
