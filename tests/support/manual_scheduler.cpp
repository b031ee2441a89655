// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/manual_scheduler.h"

#include <algorithm>
#include <vector>

namespace orvendel {

namespace {

// One scheduled call, shared between the scheduler's list and the task handle given to the caller.
struct ManualEntry
{
    qint64 due = 0;
    int interval = 0; // 0 for a delayed call
    // Breaks ties between calls due at the same time, in the order they were added.
    quint64 order = 0;
    std::function<void()> fn;
    bool cancelled = false;
};

class ManualTask : public ScheduledTask
{
public:
    explicit ManualTask(std::shared_ptr<ManualEntry> entry) : m_entry(std::move(entry)) {}
    void cancel() override { m_entry->cancelled = true; }
    // A delayed call stops being active once it has fired, because advance clears its function.
    bool isActive() const override { return !m_entry->cancelled && m_entry->fn; }

private:
    std::shared_ptr<ManualEntry> m_entry;
};

} // namespace

struct ManualScheduler::State
{
    qint64 now = 0;
    quint64 nextOrder = 0;
    // Kept unsorted; advance searches for the next due entry each time.
    std::vector<std::shared_ptr<ManualEntry>> entries;

    // The due time is counted from the scheduler's current virtual time, not from zero.
    std::shared_ptr<ScheduledTask> add(int delayMs, int interval, std::function<void()> fn)
    {
        auto entry = std::make_shared<ManualEntry>();
        entry->due = now + delayMs;
        entry->interval = interval;
        entry->order = nextOrder++;
        entry->fn = std::move(fn);
        entries.push_back(entry);
        return std::make_shared<ManualTask>(entry);
    }
};

ManualScheduler::ManualScheduler() : m_state(std::make_shared<State>()) {}
ManualScheduler::~ManualScheduler() = default;

std::shared_ptr<ScheduledTask> ManualScheduler::repeating(int intervalMs, std::function<void()> fn)
{
    // The interval is raised to at least 1 ms, so repeating(0, f) fires now and then every
    // millisecond, instead of being taken for a delayed call or firing forever at one time.
    return m_state->add(intervalMs, std::max(1, intervalMs), std::move(fn));
}

std::shared_ptr<ScheduledTask> ManualScheduler::delayed(int delayMs, std::function<void()> fn)
{
    return m_state->add(delayMs, 0, std::move(fn));
}

void ManualScheduler::advance(int ms)
{
    // Keep the state alive even if a task destroys the scheduler's owner.
    auto state = m_state;
    const qint64 target = state->now + ms;
    for (;;) {
        auto &entries = state->entries;
        // Pruned on every round, so a call cancelled by a callback that just ran is never picked.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto &e) { return e->cancelled || !e->fn; }),
                      entries.end());
        auto next =
            std::min_element(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
        // Stops once nothing is left or the earliest call is due after the target time.
        if (next == entries.end() || (*next)->due > target)
            break;
        auto entry = *next;
        // now is moved to the due time first, so a callback that reads now sees the time it was
        // due at.
        state->now = entry->due;
        auto fn = entry->fn;
        // A repeating call is rescheduled before it runs: repeating(100) then advance(250) fires
        // at 100 and 200 and leaves now at 250.
        if (entry->interval > 0)
            entry->due += entry->interval;
        else
            entry->fn = nullptr;
        fn();
    }
    // Time ends at the target even when no call fell due.
    state->now = target;
}

qint64 ManualScheduler::now() const
{
    return m_state->now;
}

int ManualScheduler::activeCount() const
{
    // Counts the same entries ManualTask::isActive reports as active.
    return int(std::count_if(m_state->entries.begin(), m_state->entries.end(),
                             [](const auto &e) { return !e->cancelled && e->fn; }));
}

} // namespace orvendel
