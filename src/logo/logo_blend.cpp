// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_blend.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvendel {

namespace {

// x / 255, rounded, for 0 <= x <= 255 * 255 + 254.
inline uint32_t div255(uint32_t x)
{
    // Adding half of 255 rounds to nearest, and adding x >> 8 before the final shift stands in for
    // dividing by 255. For example, 255 x 255 = 65025 becomes 65153, then 65153 + 254 = 65407, and
    // 65407 >> 8 = 255.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The defaults are the BT.709 weights. coefficients() keeps them when the caps name no matrix and
// the picture is 720 rows or taller.
struct YuvCoefficients
{
    double kr = 0.2126;
    double kb = 0.0722;
    bool fullRange = false;
};

// Takes Kr and Kb from the caps' colour matrix when GStreamer knows it. Without one, frames under
// 720 rows get BT.601. Only the 0..255 range counts as full; any other range is treated as
// limited.
YuvCoefficients coefficients(const GstVideoInfo &info)
{
    YuvCoefficients c;
    gdouble kr = 0, kb = 0;
    if (gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb)) {
        c.kr = kr;
        c.kb = kb;
    } else if (GST_VIDEO_INFO_HEIGHT(&info) < 720) {
        c.kr = 0.299; // standard definition: BT.601
        c.kb = 0.114;
    }
    c.fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    return c;
}

} // namespace

// The logo's edges are rounded to whole pixels. Right and bottom are exclusive, so the inclusive
// QRect corners are one less. Example: frame height 1080, up.y 40, height 100 gives rows 940 to
// 1039.
QRect LogoBlend::pixelRect(const LogoOverlay &overlay, const QSize &frameSize)
{
    const double w = frameSize.width();
    const double h = frameSize.height();
    const QRectF up = overlay.frame(QRectF(0, 0, w, h), /*topDown*/ false);
    if (up.isEmpty())
        return {};
    // y grows upwards there: the rectangle's top row is H - y - height.
    const int left = int(std::lround(up.x()));
    const int top = int(std::lround(h - up.y() - up.height()));
    const int right = int(std::lround(up.x() + up.width()));
    const int bottom = int(std::lround(h - up.y()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Each of the first three components must be 8 bits with no shift, luma must not be subsampled,
// and there must be at least two planes. blend() relies on this to treat every sample as one byte.
bool LogoBlend::supports(GstVideoFormat format)
{
    const GstVideoFormatInfo *info = gst_video_format_get_info(format);
    if (!info || !GST_VIDEO_FORMAT_INFO_IS_YUV(info) ||
        GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info) < 3)
        return false;
    if (GST_VIDEO_FORMAT_INFO_HAS_ALPHA(info) || GST_VIDEO_FORMAT_INFO_IS_TILED(info))
        return false;
    for (int c = 0; c < 3; ++c) {
        if (GST_VIDEO_FORMAT_INFO_DEPTH(info, c) != 8 || GST_VIDEO_FORMAT_INFO_SHIFT(info, c) != 0)
            return false;
    }
    // One sample per byte position (planar or semi-planar), no packed 4:2:2.
    return GST_VIDEO_FORMAT_INFO_W_SUB(info, 0) == 0 && GST_VIDEO_FORMAT_INFO_H_SUB(info, 0) == 0 &&
           GST_VIDEO_FORMAT_INFO_N_PLANES(info) >= 2;
}

bool LogoBlend::prepare(const QImage &logo, const QRect &rect, const GstVideoInfo &info)
{
    // Resetting first means a failed prepare leaves isPrepared() false, so blend() does nothing
    // for the new caps.
    m_prepared = false;
    m_components.clear();
    m_format = GST_VIDEO_INFO_FORMAT(&info);
    m_width = GST_VIDEO_INFO_WIDTH(&info);
    m_height = GST_VIDEO_INFO_HEIGHT(&info);
    if (!supports(m_format) || logo.isNull() || rect.isEmpty() || m_width <= 0 || m_height <= 0)
        return false;

    // Scaled to fit the rectangle with its proportions, centred in it.
    const QSize fitted = logo.size().scaled(rect.size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return false;
    // Example: a 200x100 logo in a 300x300 rect fits as 300x150 and is placed 75 rows below the
    // rect's top.
    const QRect target(rect.x() + (rect.width() - fitted.width()) / 2,
                       rect.y() + (rect.height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());

    const GstVideoFormatInfo *format = info.finfo;
    int maxWSub = 0, maxHSub = 0;
    for (int c = 0; c < 3; ++c) {
        maxWSub = std::max<int>(maxWSub, GST_VIDEO_FORMAT_INFO_W_SUB(format, c));
        maxHSub = std::max<int>(maxHSub, GST_VIDEO_FORMAT_INFO_H_SUB(format, c));
    }
    // A canvas in luma pixels that covers whole chroma blocks around the logo,
    // clipped to the frame.
    const int blockW = 1 << maxWSub, blockH = 1 << maxHSub;
    const QRect clipped = target.intersected(QRect(0, 0, m_width, m_height));
    if (clipped.isEmpty())
        return false;
    // The canvas is widened to whole chroma blocks so each subsampled sample sees all the luma
    // pixels it covers. Example with 2x2 blocks: clipped columns 101..250 give x0 = 100 and x1 =
    // 252. Chroma columns 50..125 are then covered exactly.
    const int x0 = clipped.left() / blockW * blockW;
    const int y0 = clipped.top() / blockH * blockH;
    const int x1 = std::min(m_width, (clipped.right() + blockW) / blockW * blockW);
    const int y1 = std::min(m_height, (clipped.bottom() + blockH) / blockH * blockH);
    const int canvasW = x1 - x0, canvasH = y1 - y0;

    QImage canvas(canvasW, canvasH, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Parts of the logo outside the clipped frame fall off the canvas. Untouched canvas pixels
        // stay fully transparent and later leave the frame unchanged.
        painter.drawImage(target.translated(-x0, -y0),
                          logo.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // Premultiplied R'G'B' to premultiplied Y'CbCr on a 0..255 x coverage
    // scale: with e = Kr r + Kg g + Kb b already multiplied by the coverage a,
    // Y' x a = offset x a + scale x e, and likewise for the colour differences.
    const YuvCoefficients k = coefficients(info);
    const double kg = 1.0 - k.kr - k.kb;
    // Limited range spreads luma over 219 steps from 16 and chroma over 224 steps. Chroma is
    // centred on 128 in both ranges.
    const double yScale = k.fullRange ? 255.0 : 219.0;
    const double cScale = k.fullRange ? 255.0 : 224.0;
    const double yOffset = k.fullRange ? 0.0 : 16.0;
    std::vector<float> luma(size_t(canvasW) * canvasH), cb(luma.size()), cr(luma.size()),
        alpha(luma.size());
    for (int y = 0; y < canvasH; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < canvasW; ++x) {
            const QRgb p = line[x];
            const double a = qAlpha(p);
            const double r = qRed(p), g = qGreen(p), b = qBlue(p); // already x a / 255
            const double ey = k.kr * r + kg * g + k.kb * b;
            const size_t i = size_t(y) * canvasW + x;
            alpha[i] = float(a);
            // Every value is scaled by the coverage a, so a transparent pixel contributes zero.
            // Example, limited range, opaque white: luma = 16 x 255 + 219 x 255 = 235 x 255, and
            // cb = cr = 128 x 255.
            luma[i] = float(yOffset * a + yScale * ey);
            cb[i] = float(128.0 * a + cScale * (b - ey) / (2.0 * (1.0 - k.kb)));
            cr[i] = float(128.0 * a + cScale * (r - ey) / (2.0 * (1.0 - k.kr)));
        }
    }
    for (int c = 0; c < 3; ++c) {
        const int wSub = GST_VIDEO_FORMAT_INFO_W_SUB(format, c);
        const int hSub = GST_VIDEO_FORMAT_INFO_H_SUB(format, c);
        Component comp;
        comp.index = c;
        // x0 and y0 are multiples of the largest block, so these shifts are exact. The width and
        // height round up to take in a partly covered last block.
        comp.x = x0 >> wSub;
        comp.y = y0 >> hSub;
        comp.width = (canvasW + (1 << wSub) - 1) >> wSub;
        comp.height = (canvasH + (1 << hSub) - 1) >> hSub;
        const std::vector<float> &values = c == 0 ? luma : (c == 1 ? cb : cr);
        comp.inverseAlpha.resize(size_t(comp.width) * comp.height);
        comp.premultiplied.resize(comp.inverseAlpha.size());
        for (int sy = 0; sy < comp.height; ++sy) {
            for (int sx = 0; sx < comp.width; ++sx) {
                // A subsampled chroma sample mixes the block of pixels it covers.
                double a = 0, v = 0;
                int n = 0;
                for (int dy = 0; dy < (1 << hSub); ++dy) {
                    for (int dx = 0; dx < (1 << wSub); ++dx) {
                        const int px = (sx << wSub) + dx, py = (sy << hSub) + dy;
                        if (px >= canvasW || py >= canvasH)
                            continue;
                        const size_t i = size_t(py) * canvasW + px;
                        a += alpha[i];
                        v += values[i];
                        ++n;
                    }
                }
                if (n > 0) {
                    a /= n;
                    v /= n;
                }
                const size_t o = size_t(sy) * comp.width + sx;
                // The coverage is stored inverted so blend() can compute dst x (255 - a) + value x
                // a with one multiply-add and div255.
                comp.inverseAlpha[o] = uint8_t(255 - std::clamp(std::lround(a), 0L, 255L));
                comp.premultiplied[o] = uint16_t(std::clamp(std::lround(v), 0L, 255L * 255L));
            }
        }
        m_components.push_back(std::move(comp));
    }
    m_prepared = true;
    return true;
}

void LogoBlend::blend(GstVideoFrame &frame) const
{
    // A frame whose format or size differs from the prepared caps is left as it is rather than
    // mixed with samples for another layout.
    if (!m_prepared || GST_VIDEO_FRAME_FORMAT(&frame) != m_format ||
        GST_VIDEO_FRAME_WIDTH(&frame) != m_width || GST_VIDEO_FRAME_HEIGHT(&frame) != m_height)
        return;
    for (const Component &comp : m_components) {
        // GStreamer's component data pointer already points at this component's first byte, even
        // when chroma is interleaved in one plane. The pixel stride then steps over the other
        // component.
        auto *base = static_cast<uint8_t *>(GST_VIDEO_FRAME_COMP_DATA(&frame, comp.index));
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, comp.index);
        const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, comp.index);
        const int compW = GST_VIDEO_FRAME_COMP_WIDTH(&frame, comp.index);
        const int compH = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, comp.index);
        // The covered grid is clipped to the component's real size in this frame.
        const int rows = std::min(comp.height, compH - comp.y);
        const int cols = std::min(comp.width, compW - comp.x);
        for (int y = 0; y < rows; ++y) {
            uint8_t *dst = base + size_t(comp.y + y) * stride + size_t(comp.x) * pstride;
            const uint8_t *inv = comp.inverseAlpha.data() + size_t(y) * comp.width;
            const uint16_t *pre = comp.premultiplied.data() + size_t(y) * comp.width;
            if (pstride == 1) {
                for (int x = 0; x < cols; ++x) {
                    // An inverse alpha of 255 means no coverage, so the sample is left unread and
                    // unwritten. Full coverage (0) replaces the sample with premultiplied / 255.
                    if (inv[x] == 255)
                        continue;
                    dst[x] = uint8_t(div255(uint32_t(dst[x]) * inv[x] + pre[x]));
                }
            } else {
                // This loop handles semi-planar chroma, where samples of one component sit pstride
                // bytes apart.
                for (int x = 0; x < cols; ++x) {
                    if (inv[x] == 255)
                        continue;
                    uint8_t &d = dst[size_t(x) * pstride];
                    d = uint8_t(div255(uint32_t(d) * inv[x] + pre[x]));
                }
            }
        }
    }
}

} // namespace orvendel
