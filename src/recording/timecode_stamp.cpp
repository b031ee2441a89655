// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/timecode_stamp.h"

#include "media/gst_handles.h"
#include "platform/logging.h"
#include "recording/file_timeline.h"

#include <gst/video/video.h>

#include <optional>

namespace orvendel {

namespace {

struct TimeCodeTraits
{
    static void unref(GstVideoTimeCode *p) { gst_video_time_code_free(p); }
};
using TimeCodePtr = GstHandle<GstVideoTimeCode, TimeCodeTraits>;

} // namespace

void TimecodeStamp::stamp(GstBuffer *buffer, GstClockTime runningTime, int fpsN, int fpsD)
{
    // The running time becomes wall-clock nanoseconds. Integer division by GST_SECOND drops the
    // fraction, so the local date-time is for the whole second.
    const qint64 wallNs = m_timeline.wallClockAt(qint64(runningTime));
    GstHandle<GDateTime> second(g_date_time_new_from_unix_local(wallNs / qint64(GST_SECOND)));
    // Without a local date-time for that second, no meta is added and the start timecode keeps its
    // previous text.
    if (!second)
        return;
    // Local midnight of that day is passed to the timecode as its day.
    GstHandle<GDateTime> day(g_date_time_new_local(
        g_date_time_get_year(second.get()), g_date_time_get_month(second.get()),
        g_date_time_get_day_of_month(second.get()), 0, 0, 0.0));
    const std::optional<RecordingTiming::Timecode> timecode =
        m_timeline.timecodeAt(qint64(runningTime), fpsN, fpsD,
                              g_date_time_get_utc_offset(second.get()) / G_TIME_SPAN_SECOND);
    if (!timecode) {
        qCWarning(lcCapture) << "No timecode for this frame rate:" << fpsN << '/' << fpsD;
        return;
    }
    TimeCodePtr meta(gst_video_time_code_new(
        guint(timecode->fpsN), guint(timecode->fpsD), day.get(),
        timecode->dropFrame ? GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME : GST_VIDEO_TIME_CODE_FLAGS_NONE,
        guint(timecode->hours), guint(timecode->minutes), guint(timecode->seconds),
        guint(timecode->frames), 0));
    gst_buffer_add_video_time_code_meta(buffer, meta.get());
    const QString text = timecode->text();
    qCInfo(lcCapture).noquote() << "First picture of the file at timecode" << text;
    // Only the assignment is under the lock, so another thread sees either the old text or the new
    // one. Each successful call replaces the text.
    std::lock_guard lock(m_mutex);
    m_startTimecode = text;
}

QString TimecodeStamp::startTimecode() const
{
    std::lock_guard lock(m_mutex);
    return m_startTimecode;
}

} // namespace orvendel
