// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"

#include <gst/video/video.h>

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace orvendel {

// Draws a logo over video frames in their own YUV layout, so the export
// converts no picture to RGB and back. The logo is scaled, converted to the
// video's colour matrix and premultiplied once in prepare(); blend() then
// only mixes the covered samples of each plane.
class LogoBlend
{
public:
    // The logo's rectangle in pixel rows counted from the top, for a frame of
    // frameSize: the placement rule's rectangle in the video's upright space,
    // where y grows upwards.
    static QRect pixelRect(const LogoOverlay &overlay, const QSize &frameSize);

    // Whether frames of this format can be blended in place (8-bit YUV).
    static bool supports(GstVideoFormat format);

    // Prepares the logo for frames described by info. The image is scaled to
    // fit rect keeping its proportions, centred in it. False when the format
    // is not supported or nothing would be drawn.
    bool prepare(const QImage &logo, const QRect &rect, const GstVideoInfo &info);

    // Mixes the prepared logo into a mapped, writable frame of the prepared
    // format and size.
    void blend(GstVideoFrame &frame) const;

    bool isPrepared() const { return m_prepared; }

private:
    // The logo on one component's sample grid.
    struct Component
    {
        int index = 0;
        int x = 0; // first covered sample
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> inverseAlpha;   // 255 - coverage, per sample
        std::vector<uint16_t> premultiplied; // value x coverage, per sample
    };

    std::vector<Component> m_components;
    int m_width = 0;
    int m_height = 0;
    GstVideoFormat m_format = GST_VIDEO_FORMAT_UNKNOWN;
    bool m_prepared = false;
};

} // namespace orvendel
