// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/media_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvendel {

// How a running capture session's failure reaches its recorder: once per
// run, on the main thread. One failure makes several messages (the
// element's error, its source's "internal data stream error", the end of
// stream, the screen cast's end): the first to claim the report tells it.
//
// Threads: made with the session and shared with the callbacks that outlive
// it (they hold it weakly). claim() and tell() are called on the recorder's
// queue (bus messages) and on the main thread (the desktop portal's screen
// cast ended); the claim is one atomic flag. The handler is set on the
// recorder's queue and called on the main thread, behind m_handlerMutex.
class GstSessionFailure : public std::enable_shared_from_this<GstSessionFailure>
{
public:
    using Handler = std::function<void(std::optional<PlatformError>)>;

    // Any thread. An empty function removes the handler.
    void setHandler(Handler handler);
    // The recorder's queue, when the session starts: the next failure is told.
    void rearm();
    // Any thread: true for the first claim since rearm().
    bool claim();
    // Any thread: passes error to the handler on the main thread.
    void tell(const std::optional<PlatformError> &error);

private:
    std::atomic<bool> m_claimed{false};
    std::mutex m_handlerMutex;
    Handler m_handler;
};

} // namespace orvendel
