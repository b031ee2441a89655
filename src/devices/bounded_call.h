// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvendel {

// The outcome of work that runs on a thread of its own and may be waited for
// with a time limit. The work keeps its own reference to the shared state,
// so a waiter may give up (or go away) while the work still runs; a late
// result is kept for whoever waits next.
template <typename T> class BoundedRun
{
public:
    // Starts work on a new detached thread.
    static std::shared_ptr<BoundedRun> start(std::function<T()> work)
    {
        auto run = std::shared_ptr<BoundedRun>(new BoundedRun);
        std::thread([run, work = std::move(work)]() mutable {
            T value = work();
            std::lock_guard lock(run->m_mutex);
            run->m_value = std::move(value);
            run->m_finishedAt = std::chrono::steady_clock::now();
            run->m_done.notify_all();
        }).detach();
        return run;
    }

    // The result, waiting at most timeout; none when the work is still running.
    std::optional<T> wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, timeout, [this] { return m_value.has_value(); });
        return m_value;
    }

    bool finished() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }
    std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }
    // Valid once finished.
    std::chrono::steady_clock::time_point finishedAt() const
    {
        std::lock_guard lock(m_mutex);
        return m_finishedAt;
    }

private:
    BoundedRun() : m_startedAt(std::chrono::steady_clock::now()) {}

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<T> m_value;
    const std::chrono::steady_clock::time_point m_startedAt;
    std::chrono::steady_clock::time_point m_finishedAt;
};

// Runs work on a thread of its own and waits at most timeout for it. A call
// that overruns finishes on its own and its result is dropped.
template <typename T>
std::optional<T> callBounded(std::function<T()> work, std::chrono::milliseconds timeout)
{
    return BoundedRun<T>::start(std::move(work))->wait(timeout);
}

} // namespace orvendel
