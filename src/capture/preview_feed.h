#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>

namespace orvendel {

// One picture of a preview as the capture produced it. It becomes an image
// only when a view asks for one, at the size the view shows: the pictures
// nobody looks at cost nothing to convert.
class PreviewPicture
{
public:
    virtual ~PreviewPicture() = default;
    virtual QSize size() const = 0;
    // The picture scaled to fit within fit (never enlarged), as RGB32.
    virtual QImage image(QSize fit) const = 0;
};

// The latest picture of a session's preview. Written from a streaming
// thread, read on the main thread; frameChanged is queued to the main
// thread so views repaint there.
//
// A feed is bound while its session runs: the recorder binds it once the
// session has started and unbinds it when it closes. An unbound feed holds
// no picture and ignores new ones. At most one view hosts a feed at a time
// (host, main thread only): the view that takes it shows it, any other view
// that showed it before shows black.
class PreviewFeed : public QObject
{
    Q_OBJECT

public:
    // The largest picture a preview gives.
    static constexpr int maxWidth = 640;
    static constexpr int maxHeight = 360;

    explicit PreviewFeed(QObject *parent = nullptr) : QObject(parent) {}

    void setPicture(std::shared_ptr<const PreviewPicture> picture)
    {
        if (!m_bound.load())
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_picture = std::move(picture);
        }
        emit frameChanged();
    }
    // A ready image as the picture (tests, and sources that give images).
    void setFrame(const QImage &frame);

    bool hasFrame() const
    {
        QMutexLocker lock(&m_mutex);
        return m_picture != nullptr;
    }
    QSize frameSize() const
    {
        QMutexLocker lock(&m_mutex);
        return m_picture ? m_picture->size() : QSize();
    }
    // The latest picture fitted within fit (at most the preview's largest
    // size); a null image when there is none.
    QImage frame(QSize fit = QSize(maxWidth, maxHeight)) const
    {
        std::shared_ptr<const PreviewPicture> picture;
        {
            QMutexLocker lock(&m_mutex);
            picture = m_picture;
        }
        if (!picture)
            return {};
        return picture->image(fit.boundedTo(QSize(maxWidth, maxHeight)));
    }
    void clear()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_picture.reset();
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
    std::shared_ptr<const PreviewPicture> m_picture;
    std::atomic<bool> m_bound{false};
    QPointer<QObject> m_host;
};

// A picture that is an image already.
class ImagePreviewPicture : public PreviewPicture
{
public:
    explicit ImagePreviewPicture(QImage image) : m_image(std::move(image)) {}
    QSize size() const override { return m_image.size(); }
    QImage image(QSize fit) const override
    {
        if (m_image.width() <= fit.width() && m_image.height() <= fit.height())
            return m_image;
        return m_image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

private:
    QImage m_image;
};

inline void PreviewFeed::setFrame(const QImage &frame)
{
    if (frame.isNull())
        clear();
    else
        setPicture(std::make_shared<ImagePreviewPicture>(frame));
}

} // namespace orvendel
