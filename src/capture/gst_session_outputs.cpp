// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_session_outputs.h"

#include "capture/preview_feed.h"
#include "media/gst_element_maker.h"
#include "media/gst_pad_probe.h"
#include "platform/serial_queue.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

namespace orvendel {

namespace {

// The preview shows a picture at most this often (a little under 1/15 s, so
// a 30 fps source gives every other picture).
constexpr GstClockTime previewInterval = 60 * GST_MSECOND;

} // namespace

GstSessionOutputs::GstSessionOutputs(PreviewFeed *feed) : m_feed(feed) {}

void GstSessionOutputs::detach()
{
    std::lock_guard lock(m_deliveryMutex);
    m_feed = nullptr;
    m_meterDelegate = {};
    m_meterQueue = nullptr;
}

void GstSessionOutputs::setMeterDelegate(std::function<void(const AudioBlock &)> delegate,
                                         SerialQueue *queue)
{
    std::lock_guard lock(m_deliveryMutex);
    m_meterDelegate = delegate ? std::move(delegate) : nullptr;
    m_meterQueue = m_meterDelegate ? queue : nullptr;
}

bool GstSessionOutputs::addMeterOutput()
{
    if (m_meterOutputAdded || !elementAvailable("appsink"))
        return false;
    m_meterOutputAdded = true;
    return true;
}

// The app sinks' sample callbacks, on the outputs they borrow (the session
// takes the pipeline to NULL before its outputs go).
template <void (GstSessionOutputs::*Deliver)(GstAppSink *)>
void GstSessionOutputs::setSampleCallback(GstElement *sink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appSink, gpointer data) {
        (static_cast<GstSessionOutputs *>(data)->*Deliver)(appSink);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
}

bool GstSessionOutputs::buildPreview(GstBin *bin, GstElement *videoTee)
{
    // Preview: the pictures themselves, about fifteen a second, handed to
    // the feed without conversion; a view converts the one it shows, at the
    // size it shows it. Never in the way of the capture: the sink drops
    // rather than waits.
    GstElementPtr sink = makeElement("appsink", "preview");
    if (!sink || !addToBin(bin, {sink.get()}) || !linkChain({videoTee, sink.get()}))
        return false;
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "qos",
                 FALSE, "enable-last-sample", FALSE, nullptr);
    GstPadPtr in(gst_element_get_static_pad(sink.get(), "sink"));
    m_lastPreview = GST_CLOCK_TIME_NONE;
    addPadProbe<&GstSessionOutputs::thinPreview>(in.get(), GST_PAD_PROBE_TYPE_BUFFER, this);
    setSampleCallback<&GstSessionOutputs::deliverPreview>(sink.get());
    return true;
}

bool GstSessionOutputs::buildMeter(GstBin *bin, GstElement *audioTee)
{
    GstElementPtr queue = makeElement("queue", "meter-queue");
    GstElementPtr sink = makeElement("appsink", "meter");
    if (!queue || !sink || !addToBin(bin, {queue.get(), sink.get()}) ||
        !linkChain({audioTee, queue.get(), sink.get()}))
        return false;
    g_object_set(queue.get(), "leaky", 2 /* downstream */, "max-size-buffers", 0u, "max-size-bytes",
                 0u, "max-size-time", guint64(GST_SECOND), nullptr);
    g_object_set(sink.get(), "sync", FALSE, "max-buffers", 16u, "drop", TRUE, "enable-last-sample",
                 FALSE, nullptr);
    setSampleCallback<&GstSessionOutputs::deliverMeterBlock>(sink.get());
    return true;
}

GstPadProbeReturn GstSessionOutputs::thinPreview(GstPadProbeInfo *info)
{
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(m_lastPreview) &&
        pts > m_lastPreview && pts - m_lastPreview < previewInterval)
        return GST_PAD_PROBE_DROP;
    m_lastPreview = pts;
    return GST_PAD_PROBE_OK;
}

void GstSessionOutputs::deliverPreview(GstAppSink *sink)
{
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample || !gst_sample_get_buffer(sample.get()))
        return;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return;
    auto picture = std::make_shared<GstPreviewPicture>(std::move(sample), info, m_converter);
    std::lock_guard lock(m_deliveryMutex);
    if (m_feed)
        m_feed->setPicture(std::move(picture));
}

void GstSessionOutputs::deliverMeterBlock(GstAppSink *sink)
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
    std::lock_guard lock(m_deliveryMutex);
    if (m_meterDelegate && m_meterQueue)
        m_meterQueue->async([delegate = m_meterDelegate, block] { delegate(block); });
}

} // namespace orvendel
