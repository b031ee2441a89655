#include "capture/gst_session_core.h"

#include "capture/gst_pipeline_errors.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <gst/base/gstbasesink.h>

namespace orvendel {

namespace {

GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer core)
{
    static_cast<GstSessionCore *>(core)->handleMessage(message);
    // Nothing waits on the bus: every message is handled right here.
    return GST_BUS_DROP;
}

} // namespace

void GstSessionCore::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "GstBinForwarded"))
            break;
        GstMessage *raw = nullptr;
        gst_structure_get(s, "message", GST_TYPE_MESSAGE, &raw, nullptr);
        GstMessagePtr inner(raw);
        if (!inner || GST_MESSAGE_TYPE(inner.get()) != GST_MESSAGE_EOS)
            break;
        std::shared_ptr<GstRecordingBranch> branch;
        {
            std::lock_guard lock(mutex);
            branch = recording;
        }
        // The file sink has written its last byte: the file is complete.
        if (branch && branch->contains(GST_MESSAGE_SRC(inner.get())) &&
            GST_IS_BASE_SINK(GST_MESSAGE_SRC(inner.get())))
            scheduleFileEnd(branch, std::nullopt);
        break;
    }
    case GST_MESSAGE_ERROR: {
        const PlatformError error = platformErrorFromMessage(message);
        std::shared_ptr<GstRecordingBranch> branch;
        Phase current;
        bool report = false;
        {
            std::lock_guard lock(mutex);
            branch = recording;
            current = phase;
            const bool inFile = branch && branch->contains(GST_MESSAGE_SRC(message));
            if (!inFile && (current == Phase::configuring || current == Phase::starting) &&
                !pendingError)
                pendingError = error;
            if (!inFile && current == Phase::running && !runtimeFailureReported)
                report = runtimeFailureReported = true;
        }
        if (branch && branch->contains(GST_MESSAGE_SRC(message))) {
            scheduleFileEnd(branch, error);
        } else if (current == Phase::running) {
            if (report)
                reportRuntimeError(error);
        } else {
            changed.notify_all();
        }
        break;
    }
    case GST_MESSAGE_WARNING:
        platformErrorFromMessage(message); // logged
        break;
    case GST_MESSAGE_EOS: {
        // Every sink ended: the sources stopped delivering.
        bool running;
        {
            std::lock_guard lock(mutex);
            running = phase == Phase::running && !runtimeFailureReported;
            runtimeFailureReported = true;
        }
        qCWarning(lcCapture) << "Capture pipeline" << index << "reached its end.";
        if (running)
            reportRuntimeError(std::nullopt);
        break;
    }
    default:
        break;
    }
}

void GstSessionCore::reportRuntimeError(std::optional<PlatformError> error)
{
    std::weak_ptr<GstSessionCore> weak = weak_from_this();
    onMainQueue([weak, error] {
        auto core = weak.lock();
        if (!core)
            return;
        std::function<void(std::optional<PlatformError>)> handler;
        {
            std::lock_guard lock(core->mutex);
            handler = core->runtimeHandler;
        }
        if (handler)
            handler(error);
    });
}

void GstSessionCore::watchBus()
{
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &onBusMessage, this, nullptr);
}

void GstSessionCore::unwatchBus()
{
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

} // namespace orvendel
