// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_session_failure.h"

#include "platform/main_queue.h"

namespace orvendel {

void GstSessionFailure::setHandler(Handler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void GstSessionFailure::rearm()
{
    m_claimed = false;
}

bool GstSessionFailure::claim()
{
    return !m_claimed.exchange(true);
}

void GstSessionFailure::tell(const std::optional<PlatformError> &error)
{
    std::weak_ptr<GstSessionFailure> weak = weak_from_this();
    onMainQueue([weak, error] {
        auto self = weak.lock();
        if (!self)
            return;
        Handler handler;
        {
            std::lock_guard lock(self->m_handlerMutex);
            handler = self->m_handler;
        }
        if (handler)
            handler(error);
    });
}

} // namespace orvendel
