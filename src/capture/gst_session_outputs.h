// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/gst_capture_session_preview.h"
#include "capture/media_types.h"
#include "media/gst_handles.h"

#include <gst/app/gstappsink.h>

#include <functional>
#include <memory>
#include <mutex>

namespace orvendel {

class PreviewFeed;
class SerialQueue;

// The session's preview and meter outputs: the app sinks on the picture
// and sound tees, and where their samples go (the preview feed, the meter
// delegate on its queue).
//
// Threads: configured and built on the recorder's queue. The preview
// sink's streaming thread calls thinPreview and deliverPreview, the meter
// sink's deliverMeterBlock. What both sides share (the feed, the meter
// delegate and its queue) is behind m_deliveryMutex, held only to read or
// swap them and to post one block: no streaming thread waits on anything
// else here. m_lastPreview is the preview streaming thread's alone (reset
// on the queue while the pipeline is stopped); m_converter is set once.
class GstSessionOutputs
{
public:
    explicit GstSessionOutputs(PreviewFeed *feed);
    GstSessionOutputs(const GstSessionOutputs &) = delete;
    GstSessionOutputs &operator=(const GstSessionOutputs &) = delete;

    // Any thread: no sample reaches the feed or the meter after this.
    void detach();
    void setMeterDelegate(std::function<void(const AudioBlock &)> delegate, SerialQueue *queue);

    // Configuration, on the recorder's queue.
    bool addMeterOutput();
    bool meterOutputAdded() const { return m_meterOutputAdded; }
    void clear() { m_meterOutputAdded = false; }

    // Building, on the recorder's queue; false when an element is missing.
    bool buildPreview(GstBin *bin, GstElement *videoTee);
    bool buildMeter(GstBin *bin, GstElement *audioTee);

private:
    // Streaming threads.
    GstPadProbeReturn thinPreview(GstPadProbeInfo *info);
    void deliverPreview(GstAppSink *sink);
    void deliverMeterBlock(GstAppSink *sink);
    template <void (GstSessionOutputs::*Deliver)(GstAppSink *)>
    void setSampleCallback(GstElement *sink);

    // The recorder's queue.
    bool m_meterOutputAdded = false;

    // Preview streaming thread.
    GstClockTime m_lastPreview = GST_CLOCK_TIME_NONE;
    // Set once, shared with the pictures handed out.
    const std::shared_ptr<GstPreviewConverter> m_converter =
        std::make_shared<GstPreviewConverter>();

    // Shared between the recorder's queue and the streaming threads.
    std::mutex m_deliveryMutex;
    PreviewFeed *m_feed = nullptr;
    std::function<void(const AudioBlock &)> m_meterDelegate;
    SerialQueue *m_meterQueue = nullptr;
};

} // namespace orvendel
