// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/media_file_inspector.h"

#include "media/gst_handles.h"
#include "platform/logging.h"

#include <gst/pbutils/pbutils.h>

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <memory>

namespace orvendel {

namespace {

// How long the discoverer may take to preroll one file.
constexpr GstClockTime discoverTimeout = 20 * GST_SECOND;

struct StreamListTraits
{
    static void unref(GList *list) { gst_discoverer_stream_info_list_free(list); }
};
using StreamList = GstHandle<GList, StreamListTraits>;

QString capsName(GstDiscovererStreamInfo *stream)
{
    GstCapsPtr caps(gst_discoverer_stream_info_get_caps(stream));
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return {};
    return QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)));
}

std::optional<QString> orientationTag(const GstTagList *tags)
{
    if (!tags)
        return std::nullopt;
    gchar *raw = nullptr;
    if (!gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &raw))
        return std::nullopt;
    GCharPtr value(raw);
    return QString::fromUtf8(value.get());
}

VideoTrackInfo videoTrack(GstDiscovererVideoInfo *video, const GstTagList *globalTags)
{
    VideoTrackInfo track;
    const double width = gst_discoverer_video_info_get_width(video);
    const double height = gst_discoverer_video_info_get_height(video);
    track.naturalSize = QSizeF(width, height);

    // The stream's own tags first; some demuxers only post the file's.
    auto *stream = GST_DISCOVERER_STREAM_INFO(video);
    std::optional<QString> orientation =
        orientationTag(gst_discoverer_stream_info_get_tags(stream));
    if (!orientation)
        orientation = orientationTag(globalTags);
    if (orientation)
        track.preferredTransform = orientationTransform(*orientation, track.naturalSize);

    const guint num = gst_discoverer_video_info_get_framerate_num(video);
    const guint denom = gst_discoverer_video_info_get_framerate_denom(video);
    if (num > 0 && denom > 0) {
        track.nominalFrameRate = double(num) / double(denom);
        track.minFrameDuration = double(denom) / double(num);
    }
    track.codec = capsName(stream);
    return track;
}

} // namespace

QTransform orientationTransform(const QString &tag, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    // QTransform(m11, m12, m21, m22, dx, dy): x' = m11 x + m21 y + dx,
    // y' = m12 x + m22 y + dy. Each transform maps the stored picture onto the
    // upright one, which again starts at the origin.
    if (tag == QLatin1String("rotate-90")) // clockwise
        return QTransform(0, 1, -1, 0, h, 0);
    if (tag == QLatin1String("rotate-180"))
        return QTransform(-1, 0, 0, -1, w, h);
    if (tag == QLatin1String("rotate-270"))
        return QTransform(0, -1, 1, 0, 0, w);
    if (tag == QLatin1String("flip-rotate-0")) // mirrored left to right
        return QTransform(-1, 0, 0, 1, w, 0);
    if (tag == QLatin1String("flip-rotate-90")) // transposed
        return QTransform(0, 1, 1, 0, 0, 0);
    if (tag == QLatin1String("flip-rotate-180")) // mirrored top to bottom
        return QTransform(1, 0, 0, -1, 0, h);
    if (tag == QLatin1String("flip-rotate-270")) // anti-transposed
        return QTransform(0, -1, -1, 0, h, w);
    return QTransform();
}

std::optional<MediaFileInfo> inspectMediaFile(const QString &path)
{
    ensureGstreamer();
    if (!QFileInfo(path).isFile())
        return std::nullopt;

    GError *rawError = nullptr;
    GCharPtr uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &rawError));
    GErrorPtr uriError(rawError);
    if (!uri) {
        qCWarning(lcDiscovery) << "No URI for" << path << (uriError ? uriError->message : "");
        return std::nullopt;
    }

    rawError = nullptr;
    GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(discoverTimeout, &rawError));
    GErrorPtr newError(rawError);
    if (!discoverer) {
        qCWarning(lcDiscovery) << "No discoverer:" << (newError ? newError->message : "");
        return std::nullopt;
    }

    rawError = nullptr;
    GObjectPtr<GstDiscovererInfo> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    GErrorPtr error(rawError);
    if (!info) {
        qCInfo(lcDiscovery) << "Cannot read" << path << (error ? error->message : "");
        return std::nullopt;
    }
    const GstDiscovererResult result = gst_discoverer_info_get_result(info.get());
    // With missing plugins the container and its streams are still known.
    if (result != GST_DISCOVERER_OK && result != GST_DISCOVERER_MISSING_PLUGINS) {
        qCInfo(lcDiscovery) << "Cannot read" << path << "result" << int(result)
                            << (error ? error->message : "");
        return std::nullopt;
    }

    MediaFileInfo file;
    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    file.durationSeconds = GST_CLOCK_TIME_IS_VALID(duration)
                               ? double(duration) / double(GST_SECOND)
                               : std::numeric_limits<double>::quiet_NaN();

    const GstTagList *globalTags = gst_discoverer_info_get_tags(info.get());
    StreamList videos(gst_discoverer_info_get_video_streams(info.get()));
    for (GList *item = videos.get(); item; item = item->next) {
        auto *video = GST_DISCOVERER_VIDEO_INFO(item->data);
        if (gst_discoverer_video_info_is_image(video))
            continue;
        file.firstVideoTrack = videoTrack(video, globalTags);
        break;
    }

    StreamList audios(gst_discoverer_info_get_audio_streams(info.get()));
    for (GList *item = audios.get(); item; item = item->next) {
        ++file.audioTrackCount;
        file.audioCodecs.append(capsName(GST_DISCOVERER_STREAM_INFO(item->data)));
    }
    return file;
}

} // namespace orvendel
