// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

#include <QString>

#include <mutex>

namespace orvendel {

class FileTimeline;

// Stamps a file's first picture with the time-of-day timecode of its capture
// (from the wall clock), which qtmux writes as the file's timecode track:
// files of perspectives started together start with timecodes at most one
// frame apart.
//
// Threads: stamp() on the video path's streaming thread; startTimecode()
// from any thread (one lock inside).
class TimecodeStamp
{
public:
    explicit TimecodeStamp(const FileTimeline &timeline) : m_timeline(timeline) {}
    TimecodeStamp(const TimecodeStamp &) = delete;
    TimecodeStamp &operator=(const TimecodeStamp &) = delete;

    // Adds the timecode of the picture at runningTime, at a rate of fpsN/fpsD,
    // to buffer (writable).
    void stamp(GstBuffer *buffer, GstClockTime runningTime, int fpsN, int fpsD);
    // "HH:MM:SS:FF"; empty before the stamp, or when the rate has none.
    QString startTimecode() const;

private:
    const FileTimeline &m_timeline;
    mutable std::mutex m_mutex;
    QString m_startTimecode; // under m_mutex
};

} // namespace orvendel
