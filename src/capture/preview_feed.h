#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace orvendel {

// The latest frame of a session's small preview branch. Written from a
// streaming thread, read on the main thread; frameChanged is queued to the
// main thread so views repaint there.
//
// A feed is bound while its session runs: the recorder binds it once the
// session has started and unbinds it when it closes. An unbound feed holds
// no frame and ignores new ones. At most one view hosts a feed at a time
// (host, main thread only): the view that takes it shows it, any other view
// that showed it before shows black.
class PreviewFeed : public QObject
{
    Q_OBJECT

public:
    explicit PreviewFeed(QObject *parent = nullptr) : QObject(parent) {}

    void setFrame(const QImage &frame)
    {
        if (!m_bound.load())
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_frame = frame;
        }
        emit frameChanged();
    }
    QImage frame() const
    {
        QMutexLocker lock(&m_mutex);
        return m_frame;
    }
    void clear()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_frame = QImage();
        }
        emit frameChanged();
    }

    bool isBound() const { return m_bound.load(); }
    void setBound(bool bound)
    {
        if (m_bound.exchange(bound) == bound)
            return;
        if (!bound)
            clear();
        emit boundChanged();
    }

    QObject *host() const { return m_host.data(); }
    void setHost(QObject *host)
    {
        if (m_host == host)
            return;
        QPointer<QObject> previous = m_host;
        m_host = host;
        emit hostChanged(previous.data());
    }

signals:
    void frameChanged();
    void boundChanged();
    // The view that hosted the feed before (it shows black now), if any.
    void hostChanged(QObject *previousHost);

private:
    mutable QMutex m_mutex;
    QImage m_frame;
    std::atomic<bool> m_bound{false};
    QPointer<QObject> m_host;
};

} // namespace orvendel
