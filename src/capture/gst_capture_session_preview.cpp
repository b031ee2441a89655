// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_capture_session_preview.h"

#include <algorithm>
#include <cmath>

namespace orvendel {

namespace {

#if Q_BYTE_ORDER == Q_BIG_ENDIAN
// QImage's RGB32 pixel is a 32-bit 0xffRRGGBB word, so its bytes in memory are x,R,G,B on
// big-endian machines and B,G,R,x on little-endian ones; this format matches that byte order.
constexpr GstVideoFormat imageFormat = GST_VIDEO_FORMAT_xRGB;
#else
constexpr GstVideoFormat imageFormat = GST_VIDEO_FORMAT_BGRx;
#endif

} // namespace

// The scale is the smaller fit ratio, capped at 1.0 so a picture is never enlarged: 1920x1080 into
// 640x480 gives min(0.333, 0.444, 1) = 0.333, so 640x360. A non-positive size on either side gives
// an empty size.
QSize fittedPreviewSize(QSize picture, QSize fit)
{
    if (picture.width() < 1 || picture.height() < 1 || fit.width() < 1 || fit.height() < 1)
        return {};
    const double scale = std::min(
        {double(fit.width()) / picture.width(), double(fit.height()) / picture.height(), 1.0});
    // Each side is at least one pixel: 4000x1 into 100x100 scales by 0.025, and the height rounds
    // to 0, so it becomes 1.
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

QImage GstPreviewConverter::convert(GstBuffer *buffer, const GstVideoInfo &in, QSize out)
{
    // The image is null when the size is empty or the allocation fails.
    QImage image(out, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    GstVideoInfo outInfo;
    // Setting the format resets the rest of the info, so rate, aspect and interlacing are copied
    // from the input afterwards.
    gst_video_info_set_format(&outInfo, imageFormat, guint(out.width()), guint(out.height()));
    // The converter changes only format and size.
    GST_VIDEO_INFO_FPS_N(&outInfo) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&outInfo) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&outInfo) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&outInfo) = GST_VIDEO_INFO_PAR_D(&in);
    GST_VIDEO_INFO_INTERLACE_MODE(&outInfo) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    // Stride and size come from the image, so the converter writes rows where QImage reads them.
    GST_VIDEO_INFO_PLANE_STRIDE(&outInfo, 0) = int(image.bytesPerLine());
    GST_VIDEO_INFO_SIZE(&outInfo) = gsize(image.sizeInBytes());

    // The image's own memory is the converter's output: no extra copy.
    GstBufferPtr target(gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(),
                                                    gsize(image.sizeInBytes()), 0,
                                                    gsize(image.sizeInBytes()), nullptr, nullptr));
    GstVideoFrame inFrame, outFrame;
    // The map call takes a non-const info; if either frame cannot be mapped, an empty image is
    // returned.
    if (!gst_video_frame_map(&inFrame, const_cast<GstVideoInfo *>(&in), buffer, GST_MAP_READ))
        return {};
    if (!gst_video_frame_map(&outFrame, &outInfo, target.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&inFrame);
        return {};
    }
    bool converted = false;
    {
        // One mutex guards both the cached converter and its use, so the cache and a conversion
        // never interleave.
        std::lock_guard lock(m_mutex);
        // The converter is remade when either info differs: a view asking for a new size changes
        // the output info.
        if (!m_converter || !gst_video_info_is_equal(&m_in, &in) ||
            !gst_video_info_is_equal(&m_out, &outInfo)) {
            // Linear resampling with 2 taps, no dithering, on one thread.
            GstStructure *config = gst_structure_new(
                "GstVideoConverter", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD,
                GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR,
                GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS, G_TYPE_UINT, 2u,
                GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
                GST_VIDEO_DITHER_NONE, GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
            // The converter takes the configuration.
            m_converter.reset(
                gst_video_converter_new(const_cast<GstVideoInfo *>(&in), &outInfo, config));
            m_in = in;
            m_out = outInfo;
        }
        // A null converter, when GStreamer cannot convert between the two infos, yields an empty
        // image; the next call tries to build one again.
        if (m_converter) {
            gst_video_converter_frame(m_converter.get(), &inFrame, &outFrame);
            converted = true;
        }
    }
    gst_video_frame_unmap(&outFrame);
    gst_video_frame_unmap(&inFrame);
    return converted ? image : QImage();
}

GstPreviewPicture::GstPreviewPicture(GstSamplePtr sample, const GstVideoInfo &info,
                                     std::shared_ptr<GstPreviewConverter> converter)
    : m_sample(std::move(sample)), m_info(info), m_converter(std::move(converter))
{}

QSize GstPreviewPicture::size() const
{
    // The size reported is the picture fitted into the feed's largest preview size.
    return fittedPreviewSize(QSize(GST_VIDEO_INFO_WIDTH(&m_info), GST_VIDEO_INFO_HEIGHT(&m_info)),
                             QSize(PreviewFeed::maxWidth, PreviewFeed::maxHeight));
}

QImage GstPreviewPicture::image(QSize fit) const
{
    const QSize out = fittedPreviewSize(
        QSize(GST_VIDEO_INFO_WIDTH(&m_info), GST_VIDEO_INFO_HEIGHT(&m_info)), fit);
    GstBuffer *buffer = gst_sample_get_buffer(m_sample.get());
    // An empty fitted size or a sample without a buffer gives an empty image.
    if (out.isEmpty() || !buffer)
        return {};
    return m_converter->convert(buffer, m_info, out);
}

} // namespace orvendel
