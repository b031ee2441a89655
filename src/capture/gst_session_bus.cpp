#include "capture/gst_session_core.h"

#include "capture/gst_pipeline_errors.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <gst/base/gstbasesink.h>

#include <QThread>

namespace orvendel {

namespace {

// The messages the session acts on; the rest are let go when read.
constexpr GstMessageType handledMessages =
    GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS | GST_MESSAGE_ELEMENT |
                   GST_MESSAGE_APPLICATION);

} // namespace

void GstSessionCore::handleMessage(GstMessage *message)
{
    GstObject *source = GST_MESSAGE_SRC(message);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, firstPictureMessage))
            firstPicture = true;
        break;
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "GstBinForwarded"))
            break;
        GstMessage *raw = nullptr;
        gst_structure_get(s, "message", GST_TYPE_MESSAGE, &raw, nullptr);
        GstMessagePtr inner(raw);
        if (!inner || GST_MESSAGE_TYPE(inner.get()) != GST_MESSAGE_EOS)
            break;
        // The file sink has written its last byte: the file is complete.
        const std::shared_ptr<GstRecordingBranch> branch = recording;
        if (branch && branch->contains(GST_MESSAGE_SRC(inner.get())) &&
            GST_IS_BASE_SINK(GST_MESSAGE_SRC(inner.get())))
            finishFile(branch, std::nullopt);
        break;
    }
    case GST_MESSAGE_ERROR: {
        const PlatformError error = platformErrorFromMessage(message); // logged
        const std::shared_ptr<GstRecordingBranch> branch = recording;
        if (branch && branch->contains(source)) {
            finishFile(branch, error);
            break;
        }
        // Read after its file was closed and taken out of the pipeline: that
        // file has ended already, with its first error.
        GstObject *whole = GST_OBJECT(pipeline.get());
        if (source != whole && !gst_object_has_as_ancestor(source, whole))
            break;
        if ((phase == Phase::configuring || phase == Phase::starting) && !pendingError)
            pendingError = error;
        if (phase == Phase::running && !runtimeFailureReported) {
            runtimeFailureReported = true;
            reportRuntimeError(error);
        }
        break;
    }
    case GST_MESSAGE_WARNING:
        platformErrorFromMessage(message); // logged
        break;
    case GST_MESSAGE_EOS: {
        // Every sink ended: the sources stopped delivering.
        const bool running = phase == Phase::running && !runtimeFailureReported;
        runtimeFailureReported = true;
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

void GstSessionCore::drainBus()
{
    // The bus's descriptor stays readable while any message waits: read
    // them all.
    while (GstMessagePtr message{gst_bus_pop_filtered(bus.get(), handledMessages)})
        handleMessage(message.get());
}

bool GstSessionCore::waitOnBus(std::chrono::nanoseconds timeout, const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return false;
        GstMessagePtr message(gst_bus_timed_pop_filtered(
            bus.get(),
            GstClockTime(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()),
            handledMessages));
        if (message)
            handleMessage(message.get());
    }
    return true;
}

void GstSessionCore::watchBus()
{
    if (busNotifier)
        return;
    GPollFD poll{};
    gst_bus_get_pollfd(bus.get(), &poll);
    // Made here, on the queue's thread, so it is read from the queue's own
    // event loop; the core owns it and lets it go in unwatchBus, on the same
    // thread.
    busNotifier = std::make_unique<QSocketNotifier>(poll.fd, QSocketNotifier::Read);
    QObject::connect(busNotifier.get(), &QSocketNotifier::activated, busNotifier.get(),
                     [this] { drainBus(); });
}

void GstSessionCore::unwatchBus()
{
    if (!busNotifier)
        return;
    if (busNotifier->thread() == QThread::currentThread()) {
        busNotifier.reset();
        return;
    }
    // Not expected: a session is stopped on its queue before it goes. The
    // notifier can only be let go on its own thread.
    QObject::disconnect(busNotifier.get(), nullptr, nullptr, nullptr);
    busNotifier.release()->deleteLater();
}

} // namespace orvendel
