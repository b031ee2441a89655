#include "capture/test_source_marks.h"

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

} // namespace orvendel::testmarks
