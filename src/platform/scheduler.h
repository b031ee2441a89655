// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace orvendel {

// A repeating timer or a pending delayed call; cancel() stops it. Destroying
// the handle does not cancel it.
class ScheduledTask
{
public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Time on the main thread: repeating timers and delayed calls. The
// application uses real timers; tests advance a manual clock by hand.
class Scheduler
{
public:
    virtual ~Scheduler() = default;
    // Calls fn every intervalMs, first after one interval.
    virtual std::shared_ptr<ScheduledTask> repeating(int intervalMs, std::function<void()> fn) = 0;
    // Calls fn once, delayMs from now.
    virtual std::shared_ptr<ScheduledTask> delayed(int delayMs, std::function<void()> fn) = 0;
};

// Real timers on the calling thread's event loop.
class QtScheduler : public Scheduler
{
public:
    std::shared_ptr<ScheduledTask> repeating(int intervalMs, std::function<void()> fn) override;
    std::shared_ptr<ScheduledTask> delayed(int delayMs, std::function<void()> fn) override;
};
} // namespace orvendel
