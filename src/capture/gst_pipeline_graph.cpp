#include "capture/gst_pipeline_graph.h"

#include "platform/logging.h"

#include <algorithm>
#include <cmath>

namespace orvendel {

namespace {

// How far a rate is from 30 frames per second. Rates below 25 make choppy
// movies: any rate of 25 or more beats them.
double rateDistance(const std::pair<int, int> &rate)
{
    if (rate.first == 0)
        return 50.0; // unknown: worse than a known good rate, better than a poor one
    const double fps = double(rate.first) / rate.second;
    return std::fabs(fps - 30.0) + (fps < 24.5 ? 100.0 : 0.0);
}

// The frame rate a caps structure offers nearest to 30, or none when the
// structure does not say.
std::optional<std::pair<int, int>> nearestRate(const GstCaps *caps, const char *media, QSize size)
{
    GstCapsPtr wanted(gst_caps_new_simple(media, "width", G_TYPE_INT, size.width(), "height",
                                          G_TYPE_INT, size.height(), nullptr));
    GstCapsPtr common(gst_caps_intersect(const_cast<GstCaps *>(caps), wanted.get()));
    if (!common || gst_caps_is_empty(common.get()))
        return std::nullopt;
    std::optional<std::pair<int, int>> best;
    double bestDistance = 1e9;
    for (guint i = 0; i < gst_caps_get_size(common.get()); ++i) {
        GstStructurePtr s(gst_structure_copy(gst_caps_get_structure(common.get(), i)));
        if (!gst_structure_has_field(s.get(), "framerate")) {
            if (!best)
                best = std::pair{0, 1};
            continue;
        }
        gst_structure_fixate_field_nearest_fraction(s.get(), "framerate", 30, 1);
        int n = 0, d = 1;
        if (!gst_structure_get_fraction(s.get(), "framerate", &n, &d) || d == 0)
            continue;
        const double distance = rateDistance({n, d});
        if (!best || best->first == 0 || distance < bestDistance) {
            best = std::pair{n, d};
            bestDistance = distance;
        }
    }
    return best ? best : std::optional<std::pair<int, int>>(std::pair{0, 1});
}

} // namespace

std::optional<CameraFormat> chooseCameraFormat(const GstCaps *caps, QSize size)
{
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return CameraFormat{};
    const auto raw = nearestRate(caps, "video/x-raw", size);
    const auto jpeg = nearestRate(caps, "image/jpeg", size);
    if (!raw && !jpeg)
        return std::nullopt;
    const bool useJpeg = !raw || (jpeg && rateDistance(*jpeg) < rateDistance(*raw));
    const auto rate = useJpeg ? *jpeg : *raw;
    CameraFormat format;
    format.jpeg = useJpeg;
    format.fpsN = rate.first;
    format.fpsD = rate.first == 0 ? 1 : rate.second;
    return format;
}

QSize scaledPictureSize(QSize display, double factor)
{
    const auto even = [](double v) {
        return std::max(2, int(std::lround(v / 2.0)) * 2);
    };
    return {even(display.width() * factor), even(display.height() * factor)};
}

} // namespace orvendel
