// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/preview_feed.h"
#include "media/gst_handles.h"

#include <gst/video/video.h>

#include <memory>
#include <mutex>

namespace orvendel {

// Converts a session's preview pictures to images. One converter is kept
// and remade only when the picture format or the size asked for changes.
class GstPreviewConverter
{
public:
    GstPreviewConverter() = default;
    GstPreviewConverter(const GstPreviewConverter &) = delete;
    GstPreviewConverter &operator=(const GstPreviewConverter &) = delete;

    QImage convert(GstBuffer *buffer, const GstVideoInfo &in, QSize out);

private:
    struct ConverterTraits
    {
        static void unref(GstVideoConverter *c) { gst_video_converter_free(c); }
    };

    std::mutex m_mutex;
    GstHandle<GstVideoConverter, ConverterTraits> m_converter;
    GstVideoInfo m_in{};
    GstVideoInfo m_out{};
};

// A captured picture, held as the capture made it (no copy), converted when
// a view asks for it.
class GstPreviewPicture : public PreviewPicture
{
public:
    GstPreviewPicture(GstSamplePtr sample, const GstVideoInfo &info,
                      std::shared_ptr<GstPreviewConverter> converter);

    QSize size() const override;
    QImage image(QSize fit) const override;

private:
    GstSamplePtr m_sample;
    GstVideoInfo m_info;
    std::shared_ptr<GstPreviewConverter> m_converter;
};

// The size of a picture of size shown within fit: aspect kept, never larger
// than the picture.
QSize fittedPreviewSize(QSize picture, QSize fit);

} // namespace orvendel
