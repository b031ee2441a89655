#include "capture/gst_session_core.h"

#include "capture/encoder_settings.h"
#include "capture/gst_pipeline_graph.h"
#include "devices/pipewire_screen_source.h"
#include "media/gst_pad_probe.h"
#include "platform/logging.h"
#include "platform/serial_queue.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

namespace orvendel {

namespace {

// The preview shows a picture at most this often (a little under 1/15 s, so
// a 30 fps source gives every other picture).
constexpr GstClockTime previewInterval = 60 * GST_MSECOND;

// The app sinks' sample callbacks, on the core they borrow.
template <void (GstSessionCore::*Deliver)(GstAppSink *)>
void setSampleCallback(GstElement *sink, GstSessionCore *core)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appSink, gpointer data) {
        (static_cast<GstSessionCore *>(data)->*Deliver)(appSink);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, core, nullptr);
}

// videoconvertscale does both in one pass where it exists (GStreamer 1.22).
bool addConvertScale(GstBin *bin, GstElement **first, GstElement **last)
{
    if (elementAvailable("videoconvertscale")) {
        *first = *last = addElement(bin, "videoconvertscale");
        return *first;
    }
    *first = addElement(bin, "videoconvert");
    *last = addElement(bin, "videoscale");
    return *first && *last && gst_element_link(*first, *last);
}

} // namespace

void GstSessionCore::deliverPreview(GstAppSink *sink)
{
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample || !gst_sample_get_buffer(sample.get()))
        return;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return;
    auto picture = std::make_shared<GstPreviewPicture>(std::move(sample), info, previewConverter);
    std::lock_guard lock(mutex);
    if (feed)
        feed->setPicture(std::move(picture));
}

void GstSessionCore::deliverMeterBlock(GstAppSink *sink)
{
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return;
    AudioBlock block;
    GstAudioInfo info;
    if (GstCaps *caps = gst_sample_get_caps(sample.get());
        caps && gst_audio_info_from_caps(&info, caps)) {
        block.hasFormat = true;
        block.isLinearPCM = true;
        block.isFloat = GST_AUDIO_INFO_IS_FLOAT(&info);
        block.isNonInterleaved = GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;
        block.bitsPerChannel = GST_AUDIO_INFO_WIDTH(&info);
        block.channelsPerFrame = GST_AUDIO_INFO_CHANNELS(&info);
    }
    if (GstBuffer *buffer = gst_sample_get_buffer(sample.get())) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            block.hasData = true;
            block.data = QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
        }
    }
    // Posted under the lock: once the delegate is detached, nothing more
    // reaches the recorder's queue.
    std::lock_guard lock(mutex);
    if (meterDelegate && meterQueue)
        meterQueue->async([delegate = meterDelegate, block] { delegate(block); });
}

GstPadProbeReturn GstSessionCore::noteFirstPicture(GstPadProbeInfo *)
{
    // Told on the bus, where the recorder's queue waits for it.
    GstElement *whole = pipeline.get();
    gst_element_post_message(
        whole, gst_message_new_application(GST_OBJECT(whole),
                                           gst_structure_new_empty(firstPictureMessage)));
    return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn GstSessionCore::thinPreview(GstPadProbeInfo *info)
{
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(lastPreview) && pts > lastPreview &&
        pts - lastPreview < previewInterval)
        return GST_PAD_PROBE_DROP;
    lastPreview = pts;
    return GST_PAD_PROBE_OK;
}

bool GstSessionCore::build()
{
    GstBin *bin = GST_BIN(pipeline.get());
    const auto fail = [this](const char *why) {
        qCWarning(lcCapture) << "Capture pipeline" << index << "cannot be built:" << why;
        return false;
    };
    GstElement *source = pictureSource.get();
    if (!source || !pictureAdded)
        return fail("no picture input");

    // Picture source, delivering pictureSize.
    GstElement *pictureEnd = nullptr;
    bool chosenCameraRate = false;
    if (picture == Picture::screen) {
        pictureSize = scaledPictureSize(screenRect.size(), screenScale);
        fpsN = screenFpsN;
        fpsD = screenFpsD;
        GstElement *first = nullptr;
        if (!addConvertScale(bin, &first, &pictureEnd))
            return fail("screen source");
        if (screenCast) {
            // Compositors send pictures at a rate of their own (often only
            // when something changed): no rate is asked of them; the
            // constant rate below makes the frames.
            if (!gst_element_link(source, first))
                return fail("screen source");
            keepPipeWireFormat(first);
        } else {
            GstElement *rate = addCapsFilter(
                bin, QStringLiteral("video/x-raw, framerate=(fraction)%1/%2").arg(fpsN).arg(fpsD),
                "screen-rate");
            if (!rate || !gst_element_link_many(source, rate, first, nullptr))
                return fail("screen source");
        }
    } else {
        pictureSize = targetSize(preset.value_or(SessionPreset::preset1280x720));
        GstCapsPtr capabilities = camera->capabilities();
        const CameraFormat format =
            chooseCameraFormat(capabilities.get(), pictureSize).value_or(CameraFormat{});
        const QString size = QStringLiteral("width=(int)%1, height=(int)%2")
                                 .arg(pictureSize.width())
                                 .arg(pictureSize.height());
        const QString rate =
            format.fpsN > 0
                ? QStringLiteral(", framerate=(fraction)%1/%2").arg(format.fpsN).arg(format.fpsD)
                : QString();
        fpsN = format.fpsN > 0 ? format.fpsN : 30;
        fpsD = format.fpsN > 0 ? format.fpsD : 1;
        chosenCameraRate = format.fpsN > 0;
        if (format.jpeg) {
            GstElement *caps =
                addCapsFilter(bin, QStringLiteral("image/jpeg, ") + size + rate, "camera-format");
            pictureEnd = addElement(bin, "jpegdec");
            if (!caps || !pictureEnd || !gst_element_link_many(source, caps, pictureEnd, nullptr))
                return fail("camera source (JPEG)");
        } else {
            // I420 when the camera can, since the encoder takes it as it is.
            pictureEnd = addCapsFilter(bin,
                                       QStringLiteral("video/x-raw, format=(string)I420, ") + size +
                                           rate + QStringLiteral("; video/x-raw, ") + size + rate,
                                       "camera-format");
            if (!pictureEnd || !gst_element_link(source, pictureEnd))
                return fail("camera source");
        }
    }
    if (picture == Picture::screen) {
        GstElement *format = addCapsFilter(
            bin,
            QStringLiteral("video/x-raw, format=(string)I420, width=(int)%1, height=(int)%2, "
                           "pixel-aspect-ratio=(fraction)1/1")
                .arg(pictureSize.width())
                .arg(pictureSize.height()),
            "screen-format");
        if (!format || !gst_element_link(pictureEnd, format))
            return fail("screen scaling");
        pictureEnd = format;
    }

    // A constant frame rate: sources deliver pictures with some jitter, and
    // late ones now and then; editors (and the frame count) want every
    // picture exactly one frame after the last, repeating one when a source
    // falls behind.
    if (fpsN > 0 && (picture == Picture::screen || chosenCameraRate)) {
        GstElement *rate = addElement(bin, "videorate", "picture-rate");
        GstElement *rateCaps = addCapsFilter(
            bin, QStringLiteral("video/x-raw, framerate=(fraction)%1/%2").arg(fpsN).arg(fpsD),
            "picture-rate-format");
        if (!rate || !rateCaps || !gst_element_link_many(pictureEnd, rate, rateCaps, nullptr))
            return fail("frame rate");
        g_object_set(rate, "skip-to-first", TRUE, nullptr);
        pictureEnd = rateCaps;
    }

    videoTee = gstRef(addElement(bin, "tee", "video-tee"));
    if (!videoTee || !gst_element_link(pictureEnd, videoTee.get()))
        return fail("video tee");
    g_object_set(videoTee.get(), "allow-not-linked", TRUE, nullptr);
    {
        GstPadPtr teeIn(gst_element_get_static_pad(videoTee.get(), "sink"));
        addPadProbe<&GstSessionCore::noteFirstPicture>(teeIn.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                       this);
    }

    // Preview: the pictures themselves, about fifteen a second, handed to
    // the feed without conversion; a view converts the one it shows, at the
    // size it shows it. Never in the way of the capture: the sink drops
    // rather than waits.
    GstElement *previewSink = addElement(bin, "appsink", "preview");
    if (!previewSink || !gst_element_link(videoTee.get(), previewSink))
        return fail("preview");
    g_object_set(previewSink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "qos",
                 FALSE, "enable-last-sample", FALSE, nullptr);
    {
        GstPadPtr previewIn(gst_element_get_static_pad(previewSink, "sink"));
        lastPreview = GST_CLOCK_TIME_NONE;
        addPadProbe<&GstSessionCore::thinPreview>(previewIn.get(), GST_PAD_PROBE_TYPE_BUFFER, this);
    }
    setSampleCallback<&GstSessionCore::deliverPreview>(previewSink, this);

    // Microphone, as 48 kHz float samples for both the meter and the file.
    if (microphoneSource && microphoneAdded) {
        GstElement *convert = addElement(bin, "audioconvert", "audio-convert");
        GstElement *resample = addElement(bin, "audioresample", "audio-resample");
        GstElement *caps = addCapsFilter(
            bin,
            QStringLiteral("audio/x-raw, format=(string)F32LE, layout=(string)interleaved, "
                           "rate=(int)48000"),
            "audio-format");
        audioTee = gstRef(addElement(bin, "tee", "audio-tee"));
        if (!convert || !resample || !caps || !audioTee ||
            !gst_element_link_many(microphoneSource.get(), convert, resample, caps, audioTee.get(),
                                   nullptr))
            return fail("microphone");
        g_object_set(audioTee.get(), "allow-not-linked", TRUE, nullptr);
        if (meterOutputAdded) {
            GstElement *meterQueue = addElement(bin, "queue", "meter-queue");
            GstElement *meterSink = addElement(bin, "appsink", "meter");
            if (!meterQueue || !meterSink ||
                !gst_element_link_many(audioTee.get(), meterQueue, meterSink, nullptr))
                return fail("meter");
            g_object_set(meterQueue, "leaky", 2 /* downstream */, "max-size-buffers", 0u,
                         "max-size-bytes", 0u, "max-size-time", guint64(GST_SECOND), nullptr);
            g_object_set(meterSink, "sync", FALSE, "max-buffers", 16u, "drop", TRUE,
                         "enable-last-sample", FALSE, nullptr);
            setSampleCallback<&GstSessionCore::deliverMeterBlock>(meterSink, this);
        }
    }
    built = true;
    return true;
}

void GstSessionCore::unregisterLoad()
{
    if (registeredPixelRate > 0)
        EncoderLoadRegistry::remove(registeredPixelRate);
    registeredPixelRate = 0;
}

} // namespace orvendel
