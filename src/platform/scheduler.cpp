// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/scheduler.h"

#include <QPointer>
#include <QTimer>

namespace orvendel {

namespace {

// The QPointer reads null once the timer is deleted, as a fired delayed timer deletes itself, so
// cancel() and isActive() still work after that.
class QtTask : public ScheduledTask
{
public:
    explicit QtTask(QTimer *timer) : m_timer(timer) {}
    ~QtTask() override = default;
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

std::shared_ptr<ScheduledTask> QtScheduler::repeating(int intervalMs, std::function<void()> fn)
{
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // With the timer as context, the connection ends when the timer is deleted; the timer runs
    // until cancel(), since dropping the handle leaves it going.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(fn));
    timer->start();
    return std::make_shared<QtTask>(timer);
}

std::shared_ptr<ScheduledTask> QtScheduler::delayed(int delayMs, std::function<void()> fn)
{
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    // A single-shot timer frees itself when it fires.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start();
    return std::make_shared<QtTask>(timer);
}

} // namespace orvendel
