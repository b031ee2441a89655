// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/gst_bus_observer.h"

#include "media/media_logging.h"

#include <QThread>

#include <algorithm>

namespace orvendel {

// The observer owns the bus reference. types limits which messages are popped from the bus.
GstBusObserver::GstBusObserver(GstBusPtr bus, GstMessageType types)
    : m_bus(std::move(bus)), m_types(types)
{}

GstBusObserver::~GstBusObserver()
{
    unwatch();
}

// Null and duplicate filters are ignored. Installation order is the order in which filters see
// messages.
void GstBusObserver::installFilter(GstBusFilter *filter)
{
    if (filter && std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
        m_filters.push_back(filter);
}

void GstBusObserver::removeFilter(GstBusFilter *filter)
{
    m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
}

void GstBusObserver::watch()
{
    // Calling watch again, or without a bus, does nothing.
    if (m_notifier || !m_bus)
        return;
    GPollFD poll{};
    gst_bus_get_pollfd(m_bus.get(), &poll);
    // Made on the calling thread, so it is read from that thread's event loop.
    m_notifier = std::make_unique<QSocketNotifier>(poll.fd, QSocketNotifier::Read);
    // The notifier is the connection's context, so the connection ends when the notifier is
    // deleted.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { drain(); });
}

void GstBusObserver::unwatch()
{
    if (!m_notifier)
        return;
    if (m_notifier->thread() == QThread::currentThread()) {
        m_notifier.reset();
        return;
    }
    // A notifier can only be let go on its own thread.
    QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
    // Disconnecting first keeps a late activation from calling drain() on this object after it is
    // gone. The released notifier is deleted later by its own thread's event loop.
    m_notifier.release()->deleteLater();
}

void GstBusObserver::drain()
{
    // The bus's descriptor stays readable while any message waits: read them all.
    while (GstMessagePtr message{gst_bus_pop_filtered(m_bus.get(), m_types)})
        dispatch(message.get());
}

// Checks done before each wait, so it returns true at once if done already holds. Each pop waits
// at most the time left: with a 5 s timeout and a message after 2 s, the next pop waits at most
// about 3 s.
bool GstBusObserver::waitUntil(std::chrono::nanoseconds timeout, const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return false;
        dispatchNext(left);
    }
    return true;
}

bool GstBusObserver::dispatchNext(std::chrono::nanoseconds timeout)
{
    // A negative remainder becomes zero, so the pop does not block.
    const auto ns = std::max<std::chrono::nanoseconds::rep>(0, timeout.count());
    GstMessagePtr message(gst_bus_timed_pop_filtered(m_bus.get(), GstClockTime(ns), m_types));
    if (!message)
        return false;
    dispatch(message.get());
    return true;
}

// The first filter that returns true consumes the message, and later filters do not see it.
void GstBusObserver::dispatch(GstMessage *message)
{
    // A filter may remove itself (or another) while handling a message.
    const std::vector<GstBusFilter *> filters = m_filters;
    for (GstBusFilter *filter : filters) {
        if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
            continue;
        if (filter->processBusMessage(message))
            return;
    }
}

// Returns true only when end-of-stream arrives with no error before the timeout. A timeout leaves
// ended false. The pipeline is always set back to NULL before returning.
bool runToEnd(GstElement *pipeline, std::chrono::nanoseconds timeout)
{
    GstBusObserver observer(GstBusPtr(gst_element_get_bus(pipeline)),
                            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ended = false;
    bool failed = false;
    GstBusFunctionFilter filter([&](GstMessage *message) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            ended = true;
        } else {
            GError *raw = nullptr;
            gst_message_parse_error(message, &raw, nullptr);
            GErrorPtr error(raw);
            qCDebug(lcMedia) << "Pipeline failed:" << (error ? error->message : "");
            failed = true;
        }
        return true;
    });
    observer.installFilter(&filter);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        observer.waitUntil(timeout, [&] { return ended || failed; });
    else
        observer.drain();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return ended && !failed;
}

bool launchToEnd(const QByteArray &description, std::chrono::nanoseconds timeout)
{
    GError *raw = nullptr;
    // A parse can yield a pipeline together with a recoverable error. That case is also a failure.
    GstElement *parsed = gst_parse_launch(description.constData(), &raw);
    GErrorPtr error(raw);
    if (!parsed)
        return false;
    // The reference is taken even when the parse reported an error, so the pipeline is released on
    // that path too.
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
    if (error)
        return false;
    return runToEnd(pipeline.get(), timeout);
}

} // namespace orvendel
