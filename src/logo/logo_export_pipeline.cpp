// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_export_pipeline.h"

#include "logo/logo_blend.h"
#include "logo/logo_export_threads.h"
#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"
#include "platform/logging.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

namespace orvendel {

namespace {

using namespace std::chrono_literals;

// A running transcode that shows no progress for this long has stalled.
constexpr auto stallTimeout = 60s;
// The blending thread tells the export's thread how far it is at most this
// often: progress is reported a few times per second.
constexpr auto progressInterval = 250ms;

// The application messages the streaming threads post on the bus.
constexpr const char *unsupportedMessage = "unsupported";
constexpr const char *progressMessage = "progress";
constexpr const char *feedEndedMessage = "feed-ended";

// What a followed recording's pictures may hold in the export's source
// before the reader waits: a few seconds of 1080p.
constexpr guint64 followedPictureBytes = 16 * 1024 * 1024;

// Shared between the streaming threads and the thread running the export.
struct ExportState
{
    GstElement *pipeline = nullptr; // borrowed from runLogoExport
    GstElement *mux = nullptr;
    GstElement *videoIn = nullptr; // first element after the decoder
    LogoOverlay overlay;

    std::mutex mutex; // guards the fields below that streaming threads write
    bool videoLinked = false;
    bool decoderLinked = false;
    LogoBlend blend;
    GstVideoInfo videoInfo{};
    std::vector<ScopedSignal> connections; // of elements added while running

    std::optional<MovieTimecode> timecode; // for the first picture
    bool timecodeGiven = false;            // on the blending thread only

    std::atomic<bool> unsupported{false};
    std::atomic<qint64> lastPosition{-1}; // ns of the last frame blended
    // When the last progress message went out; on the blending thread only.
    std::chrono::steady_clock::time_point progressPostedAt;
};

void postUnsupported(ExportState *state, const char *why)
{
    qCWarning(lcLogo) << "Cannot transcode:" << why;
    state->unsupported = true;
    gst_element_post_message(
        state->pipeline, gst_message_new_application(GST_OBJECT(state->pipeline),
                                                     gst_structure_new_empty(unsupportedMessage)));
}

// Tells the export's thread, waiting on the bus, how far the pictures are.
void postProgress(ExportState *state, qint64 position)
{
    gst_element_post_message(
        state->pipeline,
        gst_message_new_application(GST_OBJECT(state->pipeline),
                                    gst_structure_new(progressMessage, "position", G_TYPE_INT64,
                                                      gint64(position), nullptr)));
}

// A stream the movie does not keep still has to flow somewhere.
void discard(ExportState *state, GstPad *pad)
{
    GstElementPtr sink = makeElement("fakesink");
    if (!sink)
        return;
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    if (!addToBin(GST_BIN(state->pipeline), {sink.get()}))
        return;
    gst_element_sync_state_with_parent(sink.get());
    GstPadPtr sinkPad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_link(pad, sinkPad.get());
}

// Decoded pictures go on into the prepared video chain.
void onDecoderPad(GstElement *, GstPad *pad, gpointer data)
{
    auto *state = static_cast<ExportState *>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *s =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (!s || !g_str_has_prefix(gst_structure_get_name(s), "video/")) {
        discard(state, pad);
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->decoderLinked) {
            discard(state, pad);
            return;
        }
        state->decoderLinked = true;
    }
    GstPadPtr sinkPad(gst_element_get_static_pad(state->videoIn, "sink"));
    if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK)
        postUnsupported(state, "decoder output does not link");
}

// One stream of the recording, with these caps, to its place in the movie.
void linkStream(ExportState *state, GstPad *pad, const GstCapsPtr &caps)
{
    const GstStructure *s =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const QByteArray media = s ? QByteArray(gst_structure_get_name(s)) : QByteArray();

    if (media.startsWith("video/")) {
        {
            std::lock_guard lock(state->mutex);
            if (state->videoLinked) {
                discard(state, pad);
                return;
            }
            state->videoLinked = true;
        }
        // Compressed pictures wait here for the decoder; the demuxer blocks
        // when it runs ahead, which keeps memory bounded.
        GstElementPtr queue = makeElement("queue");
        GstElementPtr decoder = makeElement("decodebin");
        if (!queue || !decoder) {
            postUnsupported(state, "no decoder");
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            state->connections.emplace_back(
                decoder.get(),
                g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(onDecoderPad), state));
        }
        GstElement *q = queue.get();
        GstElement *d = decoder.get();
        if (!addToBin(GST_BIN(state->pipeline), {q, d}) || !gst_element_link(q, d)) {
            postUnsupported(state, "video branch does not link");
            return;
        }
        gst_element_sync_state_with_parent(d);
        gst_element_sync_state_with_parent(q);
        GstPadPtr sinkPad(gst_element_get_static_pad(q, "sink"));
        if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK)
            postUnsupported(state, "demuxed video does not link");
        return;
    }

    if (media.startsWith("audio/")) {
        // The sound is copied as it is. Its queue has no limit: the demuxer
        // must never wait on sound while the picture is still being encoded,
        // and compressed sound is small.
        GstElementPtr queue = makeElement("queue");
        if (!queue) {
            postUnsupported(state, "no queue");
            return;
        }
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     guint64(0), nullptr);
        GstElementPtr parser;
        gint mpegVersion = 0;
        if (media == "audio/mpeg" && gst_structure_get_int(s, "mpegversion", &mpegVersion))
            parser = makeElement(mpegVersion == 1 ? "mpegaudioparse" : "aacparse");
        GstElement *q = queue.get();
        GstElement *p = parser.get();
        if (!addToBin(GST_BIN(state->pipeline), {q}) ||
            (p && !addToBin(GST_BIN(state->pipeline), {p}))) {
            postUnsupported(state, "audio branch");
            return;
        }
        const bool linked =
            p ? gst_element_link_many(q, p, state->mux, nullptr) : gst_element_link(q, state->mux);
        if (!linked) {
            postUnsupported(state, "this sound cannot be stored in a QuickTime movie");
            return;
        }
        if (p)
            gst_element_sync_state_with_parent(p);
        gst_element_sync_state_with_parent(q);
        GstPadPtr sinkPad(gst_element_get_static_pad(q, "sink"));
        if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK)
            postUnsupported(state, "demuxed sound does not link");
        return;
    }

    discard(state, pad);
}

void onDemuxPad(GstElement *, GstPad *pad, gpointer data)
{
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    linkStream(static_cast<ExportState *>(data), pad, caps);
}

// The muxer writes a timecode track from the first picture's timecode; it
// counts the recording's start frame at the recording's own rate.
void attachTimecode(GstBuffer *buffer, const MovieTimecode &start)
{
    guint64 fpsN = start.timescale;
    guint64 fpsD = start.frameDuration;
    const guint64 divisor = std::gcd(fpsN, fpsD);
    fpsN /= divisor;
    fpsD /= divisor;
    if (fpsN == 0 || fpsD == 0 || fpsN > G_MAXINT || fpsD > G_MAXINT)
        return;
    GstVideoTimeCode timecode;
    gst_video_time_code_init(&timecode, guint(fpsN), guint(fpsD), nullptr,
                             start.dropFrame() ? GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME
                                               : GST_VIDEO_TIME_CODE_FLAGS_NONE,
                             0, 0, 0, 0, 0);
    if (!gst_video_time_code_is_valid(&timecode)) {
        qCWarning(lcLogo) << "The recording's timecode rate is unusable:" << fpsN << '/' << fpsD;
        gst_video_time_code_clear(&timecode);
        return;
    }
    gst_video_time_code_add_frames(&timecode, gint64(start.startFrame));
    gst_buffer_add_video_time_code_meta(buffer, &timecode);
    gst_video_time_code_clear(&timecode);
}

// Blends the logo into each picture on its way to the encoder, and keeps the
// recording's orientation tag from reaching the muxer: the picture is
// already upright.
GstPadProbeReturn onVideoData(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *state = static_cast<ExportState *>(data);

    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        std::optional<qint64> advanced;
        {
            std::lock_guard lock(state->mutex);
            if (state->blend.isPrepared()) {
                GstVideoFrame frame;
                if (gst_video_frame_map(&frame, &state->videoInfo, buffer, GST_MAP_READWRITE)) {
                    state->blend.blend(frame);
                    gst_video_frame_unmap(&frame);
                }
            }
            if (GST_BUFFER_PTS_IS_VALID(buffer)) {
                const qint64 position = qint64(GST_BUFFER_PTS(buffer));
                state->lastPosition = position;
                const auto now = std::chrono::steady_clock::now();
                if (now - state->progressPostedAt >= progressInterval) {
                    state->progressPostedAt = now;
                    advanced = position;
                }
            }
            if (!state->timecodeGiven) {
                state->timecodeGiven = true;
                if (state->timecode)
                    attachTimecode(buffer, *state->timecode);
            }
        }
        if (advanced)
            postProgress(state, *advanced);
        return GST_PAD_PROBE_OK;
    }

    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        std::lock_guard lock(state->mutex);
        GstVideoInfo videoInfo;
        if (caps && gst_video_info_from_caps(&videoInfo, caps)) {
            state->videoInfo = videoInfo;
            const QSize size(GST_VIDEO_INFO_WIDTH(&videoInfo), GST_VIDEO_INFO_HEIGHT(&videoInfo));
            const QRect rect = LogoBlend::pixelRect(state->overlay, size);
            if (!state->blend.prepare(*state->overlay.image, rect, videoInfo))
                qCWarning(lcLogo) << "Logo cannot be drawn on" << size << "at" << rect;
        }
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        GstTagList *tags = nullptr;
        gst_event_parse_tag(event, &tags);
        if (tags && gst_tag_list_get_tag_size(tags, GST_TAG_IMAGE_ORIENTATION) > 0) {
            GstTagList *upright = gst_tag_list_copy(tags);
            gst_tag_list_remove_tag(upright, GST_TAG_IMAGE_ORIENTATION);
            GstEvent *replacement = gst_event_new_tag(upright); // takes upright
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = replacement;
        }
    }
    return GST_PAD_PROBE_OK;
}

bool isUnsupportedFormatError(const GError *error)
{
    return (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) ||
           (error->domain == GST_STREAM_ERROR &&
            (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
             error->code == GST_STREAM_ERROR_WRONG_TYPE || error->code == GST_STREAM_ERROR_FORMAT));
}

QString errorText(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *rawDebug = nullptr;
    gst_message_parse_error(message, &raw, &rawDebug);
    GErrorPtr error(raw);
    GCharPtr debug(rawDebug);
    qCWarning(lcLogo) << "Export error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":"
                      << (error ? error->message : "") << (debug ? debug.get() : "");
    if (!error)
        return QStringLiteral("The logo export did not finish.");
    if (isUnsupportedFormatError(error.get()))
        return logoExportUnsupportedText();
    return QString::fromUtf8(error->message);
}

// The frame rate of the given frame duration as a fraction.
std::pair<int, int> frameRate(double frameDuration)
{
    gint num = 0, denom = 1;
    gst_util_double_to_fraction(1.0 / frameDuration, &num, &denom);
    if (num <= 0 || denom <= 0)
        return {30, 1};
    return {num, denom};
}

} // namespace

double exportFrameDuration(const VideoTrackInfo &track)
{
    if (std::isfinite(track.minFrameDuration) && track.minFrameDuration > 0)
        return track.minFrameDuration;
    const double rate = std::isfinite(track.nominalFrameRate) && track.nominalFrameRate > 0
                            ? track.nominalFrameRate
                            : 30.0;
    const double units = std::max(1.0, std::round(60000.0 / rate));
    return units / 60000.0;
}

QString logoExportUnsupportedText()
{
    return QStringLiteral("This computer cannot export the logo for this video format.");
}

std::optional<int> videoFlipMethod(const QTransform &t)
{
    const auto is = [&](double m11, double m12, double m21, double m22) {
        return qFuzzyCompare(t.m11() + 2, m11 + 2) && qFuzzyCompare(t.m12() + 2, m12 + 2) &&
               qFuzzyCompare(t.m21() + 2, m21 + 2) && qFuzzyCompare(t.m22() + 2, m22 + 2);
    };
    if (is(1, 0, 0, 1))
        return GST_VIDEO_ORIENTATION_IDENTITY;
    if (is(0, 1, -1, 0))
        return GST_VIDEO_ORIENTATION_90R;
    if (is(-1, 0, 0, -1))
        return GST_VIDEO_ORIENTATION_180;
    if (is(0, -1, 1, 0))
        return GST_VIDEO_ORIENTATION_90L;
    if (is(-1, 0, 0, 1))
        return GST_VIDEO_ORIENTATION_HORIZ;
    if (is(1, 0, 0, -1))
        return GST_VIDEO_ORIENTATION_VERT;
    if (is(0, 1, 1, 0))
        return GST_VIDEO_ORIENTATION_UL_LR;
    if (is(0, -1, -1, 0))
        return GST_VIDEO_ORIENTATION_UR_LL;
    return std::nullopt;
}

std::optional<QString> runLogoExport(const LogoExportJob &job,
                                     const std::function<void(double)> &progress)
{
    ensureGstreamer();
    if (!job.overlay.image || (!job.feed && job.durationSeconds <= 0) || job.frameDuration <= 0)
        return QStringLiteral("The original video's size or duration is invalid.");
    const std::optional<int> flip = videoFlipMethod(job.orientation);
    if (!flip) {
        qCWarning(lcLogo) << "Orientation is no quarter turn:" << job.orientation;
        return logoExportUnsupportedText();
    }

    GstElementPtr pipeline = makeElement("pipeline", "logo-export");
    GstElementPtr source = job.feed ? GstElementPtr() : makeElement("filesrc");
    GstElementPtr demux = job.feed ? GstElementPtr() : makeElement("qtdemux");
    // A followed recording: one source per track, in place of the demuxer.
    std::vector<std::pair<quint32, GstElementPtr>> feedSources;
    if (job.feed) {
        for (const LogoExportFeed::Stream &stream : job.feed->streams()) {
            GstElementPtr appsrc = makeElement("appsrc");
            if (!appsrc)
                return logoExportUnsupportedText();
            const bool picture = g_str_has_prefix(
                gst_structure_get_name(gst_caps_get_structure(stream.caps.get(), 0)), "video/");
            // The pictures wait for the decoder (the reader then waits for
            // them); the sound has no limit, so that it never holds the
            // pictures back on their way to the muxer.
            g_object_set(appsrc.get(), "caps", stream.caps.get(), "format", GST_FORMAT_TIME,
                         "is-live", FALSE, "block", TRUE, "max-bytes",
                         guint64(picture ? followedPictureBytes : 0), nullptr);
            feedSources.emplace_back(stream.track, std::move(appsrc));
        }
    }
    GstElementPtr convert = makeElement("videoconvert");
    // Planar 4:2:0 is what H.264 decoders give and x264 takes; the logo is
    // blended in it directly, and videoconvert only works when the decoder
    // delivers something else.
    GstElementPtr planar = makeCapsFilter(QStringLiteral("video/x-raw, format=(string)I420"));
    GstElementPtr flipper =
        *flip != GST_VIDEO_ORIENTATION_IDENTITY ? makeElement("videoflip") : GstElementPtr();
    GstElementPtr rate = makeElement("videorate");
    const auto [rateNum, rateDenom] = frameRate(job.frameDuration);
    GstElementPtr rateCaps = makeCapsFilter(
        QStringLiteral("video/x-raw, framerate=(fraction)%1/%2").arg(rateNum).arg(rateDenom));
    GstElementPtr encodeQueue = makeElement("queue");
    GstElementPtr encoder = makeElement("x264enc");
    GstElementPtr mux = makeElement("qtmux");
    GstElementPtr sink = makeElement("filesink");
    if (!pipeline || (!job.feed && (!source || !demux)) || (job.feed && feedSources.empty()) ||
        !convert || !planar || (*flip != GST_VIDEO_ORIENTATION_IDENTITY && !flipper) || !rate ||
        !rateCaps || !encodeQueue || !encoder || !mux || !sink)
        return logoExportUnsupportedText();

    if (source)
        g_object_set(source.get(), "location", QFile::encodeName(job.source).constData(), nullptr);
    g_object_set(sink.get(), "location", QFile::encodeName(job.target).constData(), nullptr);
    if (flipper)
        g_object_set(flipper.get(), "video-direction", *flip, nullptr);

    // Decoding and blending run ahead of the encoder on their own thread.
    g_object_set(encodeQueue.get(), "max-size-buffers", 8u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder.get()), "speed-preset",
                            LogoExportEncoding::speedPreset);
    gst_util_set_object_arg(G_OBJECT(encoder.get()), "pass", "qual");
    g_object_set(encoder.get(), "quantizer", guint(LogoExportEncoding::quality),
                 // No bit-rate ceiling: the quality factor alone decides.
                 "vbv-buf-capacity", 0u, "key-int-max", guint(LogoExportEncoding::keyframeInterval),
                 "threads", guint(std::max(0, job.encoderThreads)), nullptr);

    ExportState state;
    state.pipeline = pipeline.get();
    state.mux = mux.get();
    state.videoIn = convert.get();
    state.overlay = job.overlay;
    state.timecode = job.timecode;

    GstBin *bin = GST_BIN(pipeline.get());
    if (!addToBin(bin, {mux.get(), sink.get(), convert.get(), planar.get()}) ||
        (!job.feed && !addToBin(bin, {source.get(), demux.get()})) ||
        (flipper && !addToBin(bin, {flipper.get()})) ||
        !addToBin(bin, {rate.get(), rateCaps.get(), encodeQueue.get(), encoder.get()}))
        return logoExportUnsupportedText();
    for (const auto &[track, appsrc] : feedSources) {
        if (!addToBin(bin, {appsrc.get()}))
            return logoExportUnsupportedText();
    }
    const bool linked =
        (job.feed || linkChain({source.get(), demux.get()})) &&
        linkChain({mux.get(), sink.get()}) && linkChain({convert.get(), planar.get()}) &&
        (flipper ? linkChain({planar.get(), flipper.get(), rate.get()})
                 : linkChain({planar.get(), rate.get()})) &&
        linkChain({rate.get(), rateCaps.get(), encodeQueue.get(), encoder.get(), mux.get()});
    if (!linked) {
        qCWarning(lcLogo) << "Export pipeline does not link";
        return logoExportUnsupportedText();
    }

    // The logo goes onto the upright picture straight from the decoder, before
    // the frame rate is set: pictures the decoder no longer needs are blended
    // in place, and repeated pictures are not blended twice.
    GstPadPtr blendPad(gst_element_get_static_pad(flipper ? flipper.get() : planar.get(), "src"));
    const gulong blendProbe = gst_pad_add_probe(
        blendPad.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        onVideoData, &state, nullptr);
    ScopedSignal demuxPads;
    if (demux)
        demuxPads = ScopedSignal(demux.get(), g_signal_connect(demux.get(), "pad-added",
                                                               G_CALLBACK(onDemuxPad), &state));
    // Each source of a followed recording is linked as the demuxer's pad of
    // its track would be.
    for (const LogoExportFeed::Stream &stream :
         job.feed ? job.feed->streams() : std::vector<LogoExportFeed::Stream>()) {
        const auto source = std::find_if(feedSources.begin(), feedSources.end(),
                                         [&](const auto &f) { return f.first == stream.track; });
        GstPadPtr pad(gst_element_get_static_pad(source->second.get(), "src"));
        linkStream(&state, pad.get(), stream.caps);
        if (state.unsupported)
            return logoExportUnsupportedText();
    }

    // Everything the export waits for comes over the bus: the end, an error,
    // a stream it cannot keep, and the blending thread's progress.
    GstBusObserver observer(
        GstBusPtr(gst_element_get_bus(pipeline.get())),
        GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION));
    runAtLowPriority(observer.bus(), job.niceness);
    std::optional<QString> failure;
    bool finished = false;
    bool advanced = false; // since the last wait began
    qint64 lastSeen = -1;
    double lastReported = -1;
    // A followed recording's length is known once it is finished.
    const auto durationNs = [&job] {
        return (job.feed ? job.feed->durationSeconds() : job.durationSeconds) * double(GST_SECOND);
    };
    std::optional<QString> feedFailure;
    std::atomic<bool> fed{false};
    GstBusFunctionFilter outcome([&](GstMessage *message) {
        if (failure || finished)
            return true;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            finished = true;
            break;
        case GST_MESSAGE_ERROR:
            failure = errorText(message);
            break;
        case GST_MESSAGE_APPLICATION: {
            const GstStructure *s = gst_message_get_structure(message);
            if (!s)
                break;
            if (gst_structure_has_name(s, unsupportedMessage)) {
                if (state.unsupported)
                    failure = logoExportUnsupportedText();
                break;
            }
            if (gst_structure_has_name(s, feedEndedMessage)) {
                if (feedFailure)
                    failure = *feedFailure;
                break;
            }
            gint64 position = -1;
            if (!gst_structure_has_name(s, progressMessage) ||
                !gst_structure_get_int64(s, "position", &position) || position == lastSeen)
                break;
            lastSeen = position;
            advanced = true;
            if (progress && position >= 0 && durationNs() > 0) {
                const double fraction = std::clamp(double(position) / durationNs(), 0.0, 1.0);
                if (fraction - lastReported >= 0.001) {
                    lastReported = fraction;
                    progress(fraction);
                }
            }
            break;
        }
        default:
            break;
        }
        return true;
    });
    observer.installFilter(&outcome);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        observer.drain();
        if (!failure)
            failure = QStringLiteral("The logo export did not finish.");
    }
    // The reader of a followed recording pushes its samples from a thread of
    // its own, and tells the bus when it is done.
    std::thread feeder;
    if (job.feed && !failure) {
        feeder = std::thread([&] {
            const LogoExportFeed::Push push = [&](quint32 track, GstBuffer *sample) {
                for (const auto &[id, appsrc] : feedSources) {
                    if (id == track)
                        return gst_app_src_push_buffer(GST_APP_SRC(appsrc.get()), sample) ==
                               GST_FLOW_OK;
                }
                gst_buffer_unref(sample);
                return true;
            };
            std::optional<QString> why = job.feed->run(push);
            if (!why) {
                for (const auto &[id, appsrc] : feedSources)
                    gst_app_src_end_of_stream(GST_APP_SRC(appsrc.get()));
            }
            feedFailure = std::move(why);
            fed = true;
            gst_element_post_message(
                pipeline.get(),
                gst_message_new_application(GST_OBJECT(pipeline.get()),
                                            gst_structure_new_empty(feedEndedMessage)));
        });
    }
    // No message for the stall limit while the export runs means no picture
    // has come through in that time. A followed recording may give none for
    // as long as the take lasts.
    while (!failure && !finished) {
        advanced = false;
        if (!observer.waitUntil(stallTimeout, [&] { return failure || finished || advanced; }) &&
            (!job.feed || fed)) {
            qCWarning(lcLogo) << "Export stalled at" << state.lastPosition.load() << "ns";
            failure = QStringLiteral("The logo export did not finish.");
        }
    }
    if (job.feed)
        job.feed->cancel();
    // Stopping the pipeline frees a reader waiting to push.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (feeder.joinable())
        feeder.join();
    gst_pad_remove_probe(blendPad.get(), blendProbe);
    demuxPads.reset();
    state.connections.clear();
    if (!failure && progress && lastReported < 1.0)
        progress(1.0);
    return failure;
}

} // namespace orvendel
