// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/file_timeline.h"

#include <gst/gst.h>

namespace orvendel {

FileTimeline::FileTimeline(qint64 startRunningTime, qint64 wallMinusRunningTime, qint64 length)
    : m_length(length), m_timing(startRunningTime, wallMinusRunningTime)
{}

void FileTimeline::setPictureRate(int fpsN, int fpsD)
{
    std::lock_guard lock(m_mutex);
    // The frame duration in nanoseconds, multiplied before dividing: 30000/1001 fps gives 1e9 ×
    // 1001 / 30000 = 33,366,666 ns, which m_length is counted in.
    m_timing.setLength(m_length, qint64(GST_SECOND) * fpsD / fpsN);
}

qint64 FileTimeline::linkedAt(qint64 now)
{
    std::lock_guard lock(m_mutex);
    return m_timing.linkedAt(now);
}

RecordingTiming::Picture FileTimeline::takePicture(qint64 runningTime)
{
    std::lock_guard lock(m_mutex);
    return m_timing.takePicture(runningTime);
}

std::optional<qint64> FileTimeline::origin() const
{
    std::lock_guard lock(m_mutex);
    return m_timing.origin();
}

bool FileTimeline::admitSound()
{
    std::lock_guard lock(m_mutex);
    // m_stopping is set by endNow() and detaching(), so sound is refused once the file has ended
    // or the branch is going.
    return m_timing.admitSound(m_stopping);
}

RecordingTiming::SoundCut FileTimeline::cutSound(RecordingTiming::Span block, qint64 samples,
                                                 int rate)
{
    std::lock_guard lock(m_mutex);
    const RecordingTiming::SoundCut cut = m_timing.cutSound(block, samples, rate);
    // Noting the block's end after the cut is what lets takeEndDue() see that sound has reached
    // the file's end.
    m_timing.soundCameUpTo(block.start + block.duration);
    return cut;
}

RecordingTiming::Packet FileTimeline::outOfEncoder(RecordingTiming::Span packet) const
{
    std::lock_guard lock(m_mutex);
    return m_timing.outOfEncoder(packet);
}

std::optional<RecordingTiming::Timecode>
FileTimeline::timecodeAt(qint64 runningTime, int fpsN, int fpsD, qint64 localOffset) const
{
    std::lock_guard lock(m_mutex);
    return m_timing.timecodeAt(runningTime, fpsN, fpsD, localOffset);
}

qint64 FileTimeline::wallClockAt(qint64 runningTime) const
{
    std::lock_guard lock(m_mutex);
    return m_timing.wallClockAt(runningTime);
}

FileTimeline::Stop FileTimeline::requestStop(std::optional<qint64> now, bool withSound,
                                             bool mayWait)
{
    std::lock_guard lock(m_mutex);
    // Only the first stop counts; later ones return alreadyAsked and leave the stop time as it
    // was.
    if (m_stopRequested)
        return Stop::alreadyAsked;
    m_stopRequested = true;
    // The file's length: what was captured up to now belongs in it.
    if (now)
        m_stopRunningTime = *now;
    // A wait needs a clock time, a set length, a first picture and someone to tell; otherwise the
    // stop time is now (or none) and the file ends at once.
    if (now && m_timing.length() > 0 && m_timing.hasPicture() && mayWait) {
        m_timing.stopAt(*now);
        m_stopRunningTime = m_timing.end();
        // The stop time becomes the timeline's end rather than now; when everything up to it has
        // already come in, no wait is needed and endNow is returned.
        m_endPending = !m_timing.endReached(withSound);
    }
    return m_endPending ? Stop::waitForEnd : Stop::endNow;
}

bool FileTimeline::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stopRequested;
}

bool FileTimeline::endNow(std::optional<qint64> now)
{
    std::lock_guard lock(m_mutex);
    // The end happens once; a file with no stop requested before gets its stop time here, while an
    // earlier stop keeps its own.
    if (m_endSent)
        return false;
    m_endSent = true;
    m_endPending = false;
    m_stopping = true;
    if (!m_stopRequested) {
        m_stopRequested = true;
        if (now)
            m_stopRunningTime = *now;
    }
    return true;
}

void FileTimeline::detaching()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // With m_endPending cleared, takeEndDue() never reports an end after detaching.
    m_endPending = false;
}

bool FileTimeline::takeEndDue(bool withSound)
{
    std::lock_guard lock(m_mutex);
    // True only once: m_endPending is cleared, so a later picture past the end does not report the
    // end again.
    if (!m_endPending || !m_timing.endReached(withSound))
        return false;
    m_endPending = false;
    return true;
}

qint64 FileTimeline::fileLength() const
{
    std::lock_guard lock(m_mutex);
    const std::optional<qint64> origin = m_timing.origin();
    // From origin to stop: an origin at 2 s and a stop at 7 s give 5 s; 0 while either is unknown.
    return origin && m_stopRunningTime ? *m_stopRunningTime - *origin : 0;
}

} // namespace orvendel
