#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>

namespace orvendel {

// The latest frame of a session's small preview branch. Written from a
// streaming thread, read on the main thread; frameChanged is queued to the
// main thread so views repaint there.
class PreviewFeed : public QObject
{
    Q_OBJECT

public:
    explicit PreviewFeed(QObject *parent = nullptr) : QObject(parent) {}

    void setFrame(const QImage &frame)
    {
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
    void clear() { setFrame(QImage()); }

signals:
    void frameChanged();

private:
    mutable QMutex m_mutex;
    QImage m_frame;
};

} // namespace orvendel
