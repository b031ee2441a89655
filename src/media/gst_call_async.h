// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

#include <functional>

namespace orvendel {

// Runs work on one of GStreamer's worker threads (gst_element_call_async):
// for what must not run on a streaming thread, such as taking a bin out of
// its running pipeline.
inline void callAsync(GstElement *element, std::function<void()> work)
{
    using Work = std::function<void()>;
    gst_element_call_async(
        element, [](GstElement *, gpointer data) { (*static_cast<Work *>(data))(); },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work *>(data); });
}

} // namespace orvendel
