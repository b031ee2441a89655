// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "movie_marks.h"

#include "media/gst_handles.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace orvendel {

namespace {

constexpr double beepFrequency = 1000;
// A movie of a few minutes decodes in far less; a stuck decoder is a failure.
constexpr GstClockTime decodeTimeout = 300 * GST_SECOND;

struct Luma
{
    double time = 0;
    double mean = 0;
};

// Decoded sound of the first channel, with the file time of each run of
// contiguous samples.
struct Sound
{
    struct Anchor
    {
        size_t index = 0;
        double time = 0;
    };
    int rate = 0;
    std::vector<float> samples;
    std::vector<Anchor> anchors;

    double timeOf(double index) const
    {
        auto it = std::upper_bound(anchors.begin(), anchors.end(), index,
                                   [](double i, const Anchor &a) { return i < double(a.index); });
        const Anchor &anchor = it == anchors.begin() ? anchors.front() : *std::prev(it);
        return anchor.time + (index - double(anchor.index)) / rate;
    }
    double end() const { return samples.empty() ? 0 : timeOf(double(samples.size())); }
};

// Filled by the two appsinks' streaming threads, each its own half.
struct Decoded
{
    std::vector<Luma> lumas;
    double frameRate = 0;
    double videoEnd = 0;
    bool videoLinked = false;
    Sound sound;
    bool audioLinked = false;
};

std::optional<double> fileTime(GstSample *sample, GstClockTime pts)
{
    const GstSegment *segment = gst_sample_get_segment(sample);
    if (!segment || !GST_CLOCK_TIME_IS_VALID(pts))
        return std::nullopt;
    const GstClockTime t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(t))
        return std::nullopt;
    return double(t) / GST_SECOND;
}

GstFlowReturn onVideo(GstAppSink *sink, gpointer data)
{
    auto *decoded = static_cast<Decoded *>(data);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    GstVideoInfo info;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return GST_FLOW_OK;
    const auto time = fileTime(sample.get(), GST_BUFFER_PTS(buffer));
    if (!time)
        return GST_FLOW_OK;
    if (GST_VIDEO_INFO_FPS_N(&info) > 0)
        decoded->frameRate = double(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return GST_FLOW_OK;
    // Every fourth pixel of every fourth row is plenty for a mean.
    const auto *pixels = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    quint64 sum = 0, count = 0;
    for (int y = 0; y < height; y += 4) {
        for (int x = 0; x < width; x += 4) {
            sum += pixels[y * stride + x];
            ++count;
        }
    }
    gst_video_frame_unmap(&frame);
    decoded->lumas.push_back({*time, count ? double(sum) / count : 0});
    double duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                          ? double(GST_BUFFER_DURATION(buffer)) / GST_SECOND
                          : (decoded->frameRate > 0 ? 1 / decoded->frameRate : 0);
    decoded->videoEnd = std::max(decoded->videoEnd, *time + duration);
    return GST_FLOW_OK;
}

GstFlowReturn onAudio(GstAppSink *sink, gpointer data)
{
    Sound &sound = static_cast<Decoded *>(data)->sound;
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    GstAudioInfo info;
    if (!buffer || !gst_audio_info_from_caps(&info, gst_sample_get_caps(sample.get())) ||
        GST_AUDIO_INFO_RATE(&info) <= 0 || GST_AUDIO_INFO_CHANNELS(&info) <= 0)
        return GST_FLOW_OK;
    const auto time = fileTime(sample.get(), GST_BUFFER_PTS(buffer));
    if (!time)
        return GST_FLOW_OK;
    sound.rate = GST_AUDIO_INFO_RATE(&info);
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_OK;
    const auto *values = reinterpret_cast<const float *>(map.data);
    const size_t frames = map.size / (sizeof(float) * size_t(channels));
    // A new anchor only where the time does not follow on (half a sample).
    if (sound.anchors.empty() || std::abs(sound.end() - *time) > 0.5 / sound.rate)
        sound.anchors.push_back({sound.samples.size(), *time});
    for (size_t i = 0; i < frames; ++i)
        sound.samples.push_back(values[i * size_t(channels)]);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

struct DecodeContext
{
    GstElement *pipeline = nullptr;
    Decoded *decoded = nullptr;
};

// A chain from the decoder's new pad to an appsink, for video or audio.
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *context = static_cast<DecodeContext *>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const gchar *name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    const bool video = g_str_has_prefix(name, "video/");
    const bool audio = g_str_has_prefix(name, "audio/");
    if ((!video && !audio) || (video && context->decoded->videoLinked) ||
        (audio && context->decoded->audioLinked))
        return;
    const char *description =
        video ? "videoconvert ! video/x-raw, format=(string)GRAY8 ! appsink name=sink sync=false"
              : "audioconvert ! audio/x-raw, format=(string)F32LE, layout=(string)interleaved ! "
                "appsink name=sink sync=false";
    GError *raw = nullptr;
    GstElement *branch = gst_parse_bin_from_description(description, TRUE, &raw);
    GErrorPtr error(raw);
    if (!branch)
        return;
    gst_bin_add(GST_BIN(context->pipeline), branch);
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(branch), "sink"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = video ? &onVideo : &onAudio;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, context->decoded, nullptr);
    gst_element_sync_state_with_parent(branch);
    GstPadPtr in(gst_element_get_static_pad(branch, "sink"));
    if (gst_pad_link(pad, in.get()) == GST_PAD_LINK_OK)
        (video ? context->decoded->videoLinked : context->decoded->audioLinked) = true;
}

// Decodes path to its end; an error text, empty on success.
QString decode(const QString &path, Decoded &decoded)
{
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("sync-marks"))));
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
    if (!source || !decoder) {
        if (source)
            gst_object_unref(gst_object_ref_sink(source));
        if (decoder)
            gst_object_unref(gst_object_ref_sink(decoder));
        return QStringLiteral("filesrc or decodebin missing");
    }
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decoder, nullptr);
    g_object_set(source, "location", path.toUtf8().constData(), nullptr);
    if (!gst_element_link(source, decoder))
        return QStringLiteral("cannot link the decoder");
    DecodeContext context{pipeline.get(), &decoded};
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&onPadAdded), &context);

    QString failure;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failure = QStringLiteral("the file cannot be decoded");
    } else {
        GstBusPtr bus(gst_element_get_bus(pipeline.get()));
        GstMessagePtr message(gst_bus_timed_pop_filtered(
            bus.get(), decodeTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (!message) {
            failure = QStringLiteral("decoding did not finish");
        } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            GError *raw = nullptr;
            gst_message_parse_error(message.get(), &raw, nullptr);
            GErrorPtr error(raw);
            failure = error ? QString::fromUtf8(error->message) : QStringLiteral("decode error");
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (failure.isEmpty() && !decoded.videoLinked)
        failure = QStringLiteral("no video track");
    return failure;
}

std::vector<double> flashesIn(const std::vector<Luma> &lumas, double threshold)
{
    std::vector<double> flashes;
    bool inFlash = false;
    for (const Luma &luma : lumas) {
        const bool bright = luma.mean >= threshold;
        // A flash repeated by a constant-rate stage counts once, from its
        // first picture.
        if (bright && !inFlash)
            flashes.push_back(luma.time);
        inFlash = bright;
    }
    return flashes;
}

// The beep is told from the steady tone by its pitch, not its loudness
// (both play at one level, so the meters read the same): the sound crosses
// zero every half cycle, every 0.5 ms during the 1 kHz beep and every
// 1.14 ms in the 440 Hz tone. A beep starts at phase zero, rising.
std::vector<double> beepsIn(const Sound &sound, const MarkThresholds &thresholds)
{
    std::vector<double> beeps;
    if (sound.samples.empty() || sound.rate <= 0)
        return beeps;
    const std::vector<float> &x = sound.samples;
    const double halfCycle = 0.5 / beepFrequency;
    const auto beepSpacing = [halfCycle](double gap) {
        return gap > 0.7 * halfCycle && gap < 1.3 * halfCycle;
    };
    struct Crossing
    {
        double time;
        bool rising;
    };
    // Sound before the first sample is unknown: that much of the file is
    // only listened to.
    double lastBeepCycle = sound.timeOf(0);
    std::vector<Crossing> run; // crossings a beep's half cycle apart
    for (size_t i = 1; i < x.size(); ++i) {
        if ((x[i - 1] < 0) == (x[i] < 0))
            continue;
        // Where between the two samples the sound crosses zero.
        const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
        const Crossing crossing{sound.timeOf(at), x[i] >= 0};
        if (!run.empty() && !beepSpacing(crossing.time - run.back().time)) {
            if (int(run.size()) > thresholds.beepCycles * 2)
                lastBeepCycle = run.back().time;
            run.clear();
        }
        run.push_back(crossing);
        if (int(run.size()) != thresholds.beepCycles * 2 + 1)
            continue;
        // Enough cycles at the beep's pitch: it began at the run's start,
        // half a cycle before when that crossing falls.
        const Crossing &first = run.front();
        if (first.time - lastBeepCycle >= thresholds.beepGap)
            beeps.push_back(first.rising ? first.time : first.time - halfCycle);
        lastBeepCycle = first.time;
    }
    return beeps;
}

} // namespace

MovieMarks findMovieMarks(const QString &path, const MarkThresholds &thresholds)
{
    MovieMarks marks;
    marks.path = path;
    QString timecodeError;
    marks.timecode = readMovieTimecode(path, &timecodeError);
    gst_init(nullptr, nullptr);
    Decoded decoded;
    marks.error = decode(path, decoded);
    if (marks.error.isEmpty() && !marks.timecode)
        marks.error = QStringLiteral("no start timecode: ") + timecodeError;
    marks.frameRate = decoded.frameRate;
    marks.frames = qint64(decoded.lumas.size());
    marks.videoEnd = decoded.videoEnd;
    marks.flashes = flashesIn(decoded.lumas, thresholds.flashLuma);
    marks.hasAudio = !decoded.sound.samples.empty();
    if (marks.hasAudio) {
        marks.audioStart = decoded.sound.timeOf(0);
        marks.audioEnd = decoded.sound.end();
        marks.beeps = beepsIn(decoded.sound, thresholds);
    }
    return marks;
}

} // namespace orvendel
