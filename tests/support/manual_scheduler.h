// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/scheduler.h"

#include <memory>

namespace orvendel {

// A clock that only moves when advance() is called. Due tasks run in time order.
class ManualScheduler : public Scheduler
{
public:
    ManualScheduler();
    ~ManualScheduler() override;

    std::shared_ptr<ScheduledTask> repeating(int intervalMs, std::function<void()> fn) override;
    std::shared_ptr<ScheduledTask> delayed(int delayMs, std::function<void()> fn) override;

    // Moves the clock forward by ms, running every task that falls due on the way.
    void advance(int ms);
    qint64 now() const;
    int activeCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace orvendel
