// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace orvendel {

// A part of a pipeline's owner that acts on some bus messages. Filters see
// messages in the order they were installed; one that answers true has
// consumed the message and the later ones do not see it.
class GstBusFilter
{
public:
    virtual ~GstBusFilter() = default;
    virtual bool processBusMessage(GstMessage *message) = 0;
};

// The one reader of a pipeline's bus. It belongs to the thread that made it:
// every message is handed to the installed filters on that thread, either
// as it comes from that thread's event loop (watch), or while that thread
// waits for something with a time limit (waitUntil, dispatchNext).
// Nothing is polled: the bus's own descriptor wakes the reader.
class GstBusObserver
{
public:
    // Reads messages of types only; the others are let go as they are read.
    explicit GstBusObserver(GstBusPtr bus, GstMessageType types = GST_MESSAGE_ANY);
    ~GstBusObserver();
    GstBusObserver(const GstBusObserver &) = delete;
    GstBusObserver &operator=(const GstBusObserver &) = delete;

    GstBus *bus() const { return m_bus.get(); }

    // The filter is borrowed: remove it before it goes.
    void installFilter(GstBusFilter *filter);
    void removeFilter(GstBusFilter *filter);

    // Hands messages to the filters as they come, from the event loop of the
    // thread that calls watch(); unwatch() on that same thread.
    void watch();
    void unwatch();
    bool watching() const { return m_notifier != nullptr; }

    // Hands every message waiting now to the filters.
    void drain();
    // Hands messages to the filters as they come until done() answers true
    // or timeout has passed; answers done().
    bool waitUntil(std::chrono::nanoseconds timeout, const std::function<bool()> &done);
    // Waits up to timeout for one message and hands it to the filters;
    // false when none came in time.
    bool dispatchNext(std::chrono::nanoseconds timeout);

private:
    void dispatch(GstMessage *message);

    GstBusPtr m_bus;
    GstMessageType m_types;
    std::vector<GstBusFilter *> m_filters;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A filter made of a function, for owners that want no class of their own.
class GstBusFunctionFilter : public GstBusFilter
{
public:
    explicit GstBusFunctionFilter(std::function<bool(GstMessage *)> handle)
        : m_handle(std::move(handle))
    {}
    bool processBusMessage(GstMessage *message) override { return m_handle(message); }

private:
    std::function<bool(GstMessage *)> m_handle;
};

// Runs pipeline until it ends (true) or fails or timeout passes (false),
// then takes it back to NULL. For short pipelines run to completion, such as
// a probe of whether an encoder works.
bool runToEnd(GstElement *pipeline, std::chrono::nanoseconds timeout);
// The same for a pipeline described as gst-launch-1.0 takes it; false also
// when the description cannot be made into a pipeline.
bool launchToEnd(const QByteArray &description, std::chrono::nanoseconds timeout);

} // namespace orvendel
