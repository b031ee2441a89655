// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/test_source_marks.h"

#include "media/gst_handles.h"

#include <gst/audio/audio.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orvendel::testmarks {

namespace {

// Frame grid lines are whole nanoseconds; timestamps that add up frame
// durations land within a few of them.
constexpr GstClockTime onGrid = GST_USECOND;

GstClockTime gridLine(guint64 index, int fpsN, int fpsD)
{
    return gst_util_uint64_scale_round(index, guint64(fpsD) * GST_SECOND, guint64(fpsN));
}

void fillPlane(GstVideoFrame &frame, guint plane, guint8 value)
{
    auto *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    // Rows of the plane: the components it holds share its subsampling.
    const GstVideoFormatInfo *format = frame.info.finfo;
    guint component = 0;
    for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c) {
        if (GST_VIDEO_FORMAT_INFO_PLANE(format, c) == plane) {
            component = c;
            break;
        }
    }
    const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, component);
    for (int y = 0; stride > 0 && y < rows; ++y)
        std::memset(data + y * stride, value, size_t(stride));
}

} // namespace

std::optional<GstClockTime> gridShift(GstClockTime clockTime, int fpsN, int fpsD)
{
    if (fpsN <= 0 || fpsD <= 0)
        return std::nullopt;
    const guint64 nearest =
        gst_util_uint64_scale_round(clockTime, guint64(fpsN), guint64(fpsD) * GST_SECOND);
    const GstClockTime line = gridLine(nearest, fpsN, fpsD);
    const GstClockTime distance = line > clockTime ? line - clockTime : clockTime - line;
    if (distance <= onGrid)
        return std::nullopt;
    const GstClockTime next = line > clockTime ? line : gridLine(nearest + 1, fpsN, fpsD);
    return next - clockTime;
}

bool isFlash(GstClockTime clockTime, int fpsN, int fpsD)
{
    if (fpsN <= 0 || fpsD <= 0)
        return false;
    const GstClockTime frame = gst_util_uint64_scale(GST_SECOND, guint64(fpsD), guint64(fpsN));
    const GstClockTime sinceMark = clockTime % interval;
    // Nearest to the mark: less than half a frame after it, or at most half
    // a frame before it.
    return 2 * sinceMark < frame || 2 * (interval - sinceMark) <= frame;
}

bool paintWhite(GstVideoFrame &frame)
{
    const GstVideoFormatInfo *format = frame.info.finfo;
    const guint planes = GST_VIDEO_FRAME_N_PLANES(&frame);
    if (GST_VIDEO_FORMAT_INFO_IS_YUV(format) && planes >= 2) {
        // Planar or semi-planar: full luma, neutral chroma.
        fillPlane(frame, 0, 235);
        for (guint p = 1; p < planes; ++p)
            fillPlane(frame, p, 128);
        return true;
    }
    if (GST_VIDEO_FORMAT_INFO_IS_RGB(format) || GST_VIDEO_FORMAT_INFO_IS_GRAY(format)) {
        for (guint p = 0; p < planes; ++p)
            fillPlane(frame, p, 255);
        return true;
    }
    return false;
}

void writeBeep(float *samples, std::size_t frames, int channels, int rate, GstClockTime clockTime)
{
    if (!samples || channels <= 0 || rate <= 0)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        const GstClockTime t =
            clockTime + gst_util_uint64_scale_round(i, GST_SECOND, guint64(rate));
        const GstClockTime sinceMark = t % interval;
        if (sinceMark >= beepDuration)
            continue;
        const double phase =
            2 * std::numbers::pi * beepFrequency * double(sinceMark) / double(GST_SECOND);
        const float value = beepLevel * float(std::sin(phase));
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] = value;
    }
}

namespace {

// The clock time of a buffer's first sample or picture, from the element's
// segment and base time; none before the element runs.
std::optional<GstClockTime> clockTimeOf(GstPad *pad, GstBuffer *buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstHandle<GstEvent> event(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
    GstElementPtr element(gst_pad_get_parent_element(pad));
    if (!event || !element || !GST_CLOCK_TIME_IS_VALID(pts))
        return std::nullopt;
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(event.get(), &segment);
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return std::nullopt;
    return gst_element_get_base_time(element.get()) + running;
}

// How far a live picture at clockTime is behind the element's clock, in
// whole pictures of the grid, when it is more than one picture behind.
struct Lateness
{
    guint64 pictures = 0;
    GstClockTime shift = 0; // to the grid line of the newest of them
};

std::optional<Lateness> lateBy(GstElement *source, GstClockTime clockTime, int fpsN, int fpsD)
{
    GstHandle<GstClock> clock(gst_element_get_clock(source));
    if (!clock)
        return std::nullopt;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime frame = gst_util_uint64_scale(GST_SECOND, guint64(fpsD), guint64(fpsN));
    if (frame == 0 || now <= clockTime + frame)
        return std::nullopt;
    const guint64 pictures = (now - clockTime) / frame;
    const guint64 index =
        gst_util_uint64_scale_round(clockTime, guint64(fpsN), guint64(fpsD) * GST_SECOND);
    return Lateness{pictures, gridLine(index + pictures, fpsN, fpsD) - gridLine(index, fpsN, fpsD)};
}

GQuark skippedQuark()
{
    static const GQuark quark = g_quark_from_static_string("orvendel-pictures-skipped");
    return quark;
}

std::atomic<guint64> *skippedCounter(GstElement *source)
{
    return static_cast<std::atomic<guint64> *>(
        g_object_get_qdata(G_OBJECT(source), skippedQuark()));
}

void moveSourceOn(GstElement *source, GstClockTime by)
{
    gint64 offset = 0;
    g_object_get(source, "timestamp-offset", &offset, nullptr);
    g_object_set(source, "timestamp-offset", gint64(offset + gint64(by)), nullptr);
}

GstPadProbeReturn markPicture(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    auto clockTime = clockTimeOf(pad, buffer);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    GstVideoInfo video;
    const bool known = caps && gst_video_info_from_caps(&video, caps.get());
    if (!clockTime || !known || GST_VIDEO_INFO_FPS_N(&video) <= 0)
        return GST_PAD_PROBE_OK;
    const int fpsN = GST_VIDEO_INFO_FPS_N(&video), fpsD = GST_VIDEO_INFO_FPS_D(&video);
    GstElementPtr source(gst_pad_get_parent_element(pad));
    if (const auto shift = gridShift(*clockTime, fpsN, fpsD)) {
        // From the next picture on, every one starts on the grid (the
        // source waits for the clock to reach it).
        moveSourceOn(source.get(), *shift);
        return GST_PAD_PROBE_DROP;
    }
    if (const auto late = lateBy(source.get(), *clockTime, fpsN, fpsD)) {
        // Behind the clock: the pictures of the past are skipped, this one
        // is the picture of now, and the source goes on from there.
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GST_BUFFER_PTS(buffer) += late->shift;
        *clockTime += late->shift;
        moveSourceOn(source.get(), late->shift);
        if (auto *skipped = skippedCounter(source.get()))
            skipped->fetch_add(late->pictures);
    }
    if (!isFlash(*clockTime, fpsN, fpsD))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) {
        paintWhite(frame);
        gst_video_frame_unmap(&frame);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn markSound(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto clockTime = clockTimeOf(pad, buffer);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    GstAudioInfo audio;
    const bool known = caps && gst_audio_info_from_caps(&audio, caps.get());
    if (!clockTime || !known || GST_AUDIO_INFO_FORMAT(&audio) != GST_AUDIO_FORMAT_F32 ||
        GST_AUDIO_INFO_LAYOUT(&audio) != GST_AUDIO_LAYOUT_INTERLEAVED)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        writeBeep(reinterpret_cast<float *>(map.data),
                  map.size / std::size_t(GST_AUDIO_INFO_BPF(&audio)),
                  GST_AUDIO_INFO_CHANNELS(&audio), GST_AUDIO_INFO_RATE(&audio), *clockTime);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

void probeSource(GstElement *element, GstPadProbeCallback callback)
{
    if (!element)
        return;
    GstPadPtr pad(gst_element_get_static_pad(element, "src"));
    if (pad)
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, callback, nullptr, nullptr);
}

} // namespace

void addPictureMarks(GstElement *videoTestSource)
{
    if (!videoTestSource)
        return;
    g_object_set_qdata_full(G_OBJECT(videoTestSource), skippedQuark(), new std::atomic<guint64>(0),
                            [](gpointer p) { delete static_cast<std::atomic<guint64> *>(p); });
    probeSource(videoTestSource, &markPicture);
}

guint64 picturesSkipped(GstElement *videoTestSource)
{
    const auto *skipped = videoTestSource ? skippedCounter(videoTestSource) : nullptr;
    return skipped ? skipped->load() : 0;
}

void addSoundMarks(GstElement *audioTestSource)
{
    probeSource(audioTestSource, &markSound);
}

} // namespace orvendel::testmarks
