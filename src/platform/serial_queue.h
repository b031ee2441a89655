// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

namespace orvendel {

// One named worker thread with its own event loop. Tasks run one at a time in
// the order they were queued. Tasks may also start QTimers that belong to the
// queue's context object, so timers fire on this thread.
class SerialQueue
{
public:
    enum class Priority { Default, Low };

    explicit SerialQueue(const QString &label, Priority priority = Priority::Default);
    ~SerialQueue();

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return m_label; }

    // Queues fn; returns at once.
    void async(std::function<void()> fn);
    // Queues fn and waits until it has run. Must not be called from the queue itself.
    void sync(const std::function<void()> &fn);

    bool isCurrent() const;
    // An object living on the queue's thread, usable as a timer or signal context.
    QObject *context() const { return m_context; }
    QThread *thread() const { return m_thread; }

private:
    QString m_label;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

} // namespace orvendel
