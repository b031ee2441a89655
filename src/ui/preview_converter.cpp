// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/preview_converter.h"

#include "platform/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvendel {

namespace {

// One worker for every preview, alive until the application ends.
SerialQueue *conversionQueue()
{
    // Created on first use, under C++'s thread-safe initialization of function statics, and shared
    // by every converter: each one posts its conversions to this one queue object.
    static SerialQueue *queue = [] {
        auto *q = new SerialQueue(QStringLiteral("preview-convert"));
        // Deletes the queue when the QCoreApplication is destroyed; the lambda gets the pointer
        // back through the function, whose static is already set by then.
        qAddPostRoutine([] { delete conversionQueue(); });
        return q;
    }();
    return queue;
}

} // namespace

PreviewConverter::PreviewConverter(QObject *listener, std::function<void()> converted)
    : m_listener(listener), m_notify(std::move(converted))
{}

PreviewConverter::~PreviewConverter() = default;

void PreviewConverter::present(std::shared_ptr<const PreviewPicture> picture)
{
    std::shared_ptr<const PreviewPicture> replaced;
    {
        QMutexLocker lock(&m_mutex);
        // A null picture, or one that arrives after detach, is dropped without being counted.
        if (!picture || !m_listener)
            return;
        ++m_receivedCount;
        // Pictures that come before setFit has given a non-empty size are counted as received but
        // let go at once.
        if (m_fit.isEmpty())
            return;
        // Only one picture waits: the newer one takes the slot, and the older one moves to
        // replaced, which releases it only after the lock is gone.
        replaced = std::exchange(m_pending, std::move(picture));
        if (replaced)
            ++m_replacedCount;
        // m_scheduled keeps at most one task posted; three pictures before the worker runs post
        // one task and leave received 3, replaced 2, converted 1.
        if (m_scheduled)
            return;
        m_scheduled = true;
    }
    // The task holds only a weak pointer, so a converter destroyed in the meantime is skipped;
    // weak_from_this needs the converter to be owned by a shared_ptr.
    conversionQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->convertPending();
    });
    // replaced goes out of scope here, outside the lock.
}

void PreviewConverter::convertPending()
{
    std::shared_ptr<const PreviewPicture> picture;
    QSize fit;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared first, so a picture that arrives during the conversion below posts a new task.
        m_scheduled = false;
        picture = std::move(m_pending);
        fit = m_fit;
    }
    if (!picture || fit.isEmpty())
        return;
    // Converted without the lock, so present and takeImage are not held up meanwhile.
    QImage image = picture->image(fit);
    picture.reset(); // the capture gets its buffer back now
    if (image.isNull())
        return;
    QMutexLocker lock(&m_mutex);
    m_latest = std::move(image);
    ++m_convertedCount;
    // Queued, so m_notify runs on the listener's thread; it is checked under the lock, so a detach
    // that came first stops it.
    if (m_listener)
        QMetaObject::invokeMethod(m_listener, m_notify, Qt::QueuedConnection);
}

void PreviewConverter::setFit(QSize fit)
{
    QMutexLocker lock(&m_mutex);
    // Never more than a preview's largest picture, whatever the view's size.
    m_fit = fit.boundedTo(QSize(PreviewFeed::maxWidth, PreviewFeed::maxHeight));
}

QImage PreviewConverter::takeImage()
{
    QMutexLocker lock(&m_mutex);
    // A second call before the next conversion returns a null image.
    return std::exchange(m_latest, QImage());
}

void PreviewConverter::clear()
{
    std::shared_ptr<const PreviewPicture> pending;
    QMutexLocker lock(&m_mutex);
    // Moved into a local that was declared before the locker, so the picture is released after the
    // unlock.
    pending = std::move(m_pending);
    m_latest = QImage();
    lock.unlock();
}

void PreviewConverter::detach()
{
    QMutexLocker lock(&m_mutex);
    m_listener = nullptr;
    m_pending.reset();
    m_latest = QImage();
}

quint64 PreviewConverter::receivedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_receivedCount;
}

quint64 PreviewConverter::convertedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_convertedCount;
}

quint64 PreviewConverter::replacedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_replacedCount;
}

} // namespace orvendel
