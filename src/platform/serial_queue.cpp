// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/serial_queue.h"

#include <QMetaObject>
#include <QSemaphore>

namespace orvendel {

SerialQueue::SerialQueue(const QString &label, Priority priority) : m_label(label)
{
    m_thread = new QThread;
    m_thread->setObjectName(label);
    m_context = new QObject;
    // With the context on the worker thread, queued invokeMethod calls on it run there one by one,
    // in the order they were queued.
    m_context->moveToThread(m_thread);
    m_thread->start(priority == Priority::Low ? QThread::LowPriority : QThread::InheritPriority);
}

SerialQueue::~SerialQueue()
{
    // Let the tasks already queued run, then stop the thread.
    QMetaObject::invokeMethod(
        m_context,
        [ctx = m_context, thread = m_thread] {
            delete ctx;
            thread->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()> &fn)
{
    // Running fn directly when already on the queue's thread avoids waiting on a semaphore that
    // only this thread could release.
    if (isCurrent()) {
        fn();
        return;
    }
    QSemaphore done;
    // The reference captures stay valid because acquire() blocks until the task has finished with
    // fn and done.
    async([&] {
        fn();
        done.release();
    });
    done.acquire();
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

} // namespace orvendel
