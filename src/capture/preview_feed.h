// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>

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

// Takes the pictures of a feed as they come, on the streaming thread that
// made them. A sink must return quickly and let go of a picture soon: a
// picture may hold one of the capture's own buffers.
class PreviewSink
{
public:
    virtual ~PreviewSink() = default;
    virtual void present(std::shared_ptr<const PreviewPicture> picture) = 0;
};

// A session's preview pictures on their way to the one view that shows them.
// Written from a streaming thread; frameChanged is queued to the main thread.
// The sink and what the feed remembers of the last picture are behind
// m_mutex; whether it is bound is one atomic flag.
//
// The feed keeps no picture: each goes to the hosting view's sink at once, or
// nowhere when no view hosts the feed, so the preview never holds on to a
// capture buffer. It remembers only whether a picture came and its size.
//
// A feed is bound while its session runs: the recorder binds it once the
// session has started and unbinds it when it closes. An unbound feed has no
// picture and ignores new ones. At most one view hosts a feed at a time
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
        if (!picture)
            return;
        std::shared_ptr<PreviewSink> sink;
        {
            // Checked under the lock, so that a picture racing the unbinding
            // cannot outlive the clear that comes with it.
            std::lock_guard lock(m_mutex);
            if (!m_bound.load())
                return;
            m_frameSize = picture->size();
            m_hasFrame = true;
            sink = m_sink;
        }
        if (sink)
            sink->present(std::move(picture));
        emit frameChanged();
    }
    // A ready image as the picture (tests, and sources that give images).
    void setFrame(const QImage &frame);

    // Whether a picture came since the feed was bound, and its size.
    bool hasFrame() const
    {
        std::lock_guard lock(m_mutex);
        return m_hasFrame;
    }
    QSize frameSize() const
    {
        std::lock_guard lock(m_mutex);
        return m_hasFrame ? m_frameSize : QSize();
    }
    void clear()
    {
        {
            std::lock_guard lock(m_mutex);
            m_hasFrame = false;
            m_frameSize = QSize();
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
    // The view that shows the feed from now on, and where its pictures go.
    void setHost(QObject *host, std::shared_ptr<PreviewSink> sink = {})
    {
        {
            std::lock_guard lock(m_mutex);
            m_sink = host ? std::move(sink) : nullptr;
        }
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
    mutable std::mutex m_mutex;
    std::shared_ptr<PreviewSink> m_sink;
    QSize m_frameSize;
    bool m_hasFrame = false;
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
