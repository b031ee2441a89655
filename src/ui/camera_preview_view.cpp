#include "ui/camera_preview_view.h"

#include "platform/main_queue.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace orvendel {

CameraPreviewView::CameraPreviewView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::black);
    setOpaquePainting(true);
    setClip(true);
    m_ownFeed.setHost(this);
    m_feed = &m_ownFeed;
    watch(&m_ownFeed);
}

CameraPreviewView::~CameraPreviewView()
{
    // Leaving the interface: the recorder's feed no longer shows here.
    for (const auto &c : std::as_const(m_feedConnections))
        disconnect(c);
    if (m_feed && m_feed->host() == this)
        m_feed->setHost(nullptr);
}

void CameraPreviewView::setPreviewFeed(PreviewFeed *feed)
{
    if (m_requestedFeed == feed)
        return;
    m_requestedFeed = feed;
    emit previewFeedChanged();
    refresh();
}

void CameraPreviewView::setLogo(const LogoOverlay &logo)
{
    m_logo = logo;
    emit logoChanged();
    update();
}

void CameraPreviewView::setLogoValue(const QVariant &value)
{
    setLogo(value.canConvert<LogoOverlay>() ? value.value<LogoOverlay>() : LogoOverlay());
}

void CameraPreviewView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    refresh();
}

void CameraPreviewView::refresh()
{
    if (m_requestedFeed)
        usePreviewFeed(m_requestedFeed);
    else
        detachVisualPreview();
    update();
}

void CameraPreviewView::watch(PreviewFeed *feed)
{
    for (const auto &c : std::as_const(m_feedConnections))
        disconnect(c);
    m_feedConnections.clear();
    if (!feed)
        return;
    m_feedConnections << connect(feed, &PreviewFeed::frameChanged, this,
                                 &CameraPreviewView::pictureChanged);
    m_feedConnections << connect(feed, &PreviewFeed::boundChanged, this,
                                 &CameraPreviewView::pictureChanged);
    m_feedConnections << connect(feed, &PreviewFeed::hostChanged, this,
                                 &CameraPreviewView::pictureChanged);
}

void CameraPreviewView::usePreviewFeed(PreviewFeed *feed)
{
    Q_ASSERT(isMainThread());
    if (!feed)
        return;
    if (feed == m_feed && feed->host() == this) {
        update();
        return;
    }
    if (feed != m_feed) {
        detachVisualPreview();
        m_feed = feed;
        watch(feed);
    }
    // One host at a time: taking the feed here takes it from any other view.
    feed->setHost(this);
    pictureChanged();
}

void CameraPreviewView::detachVisualPreview()
{
    if (m_feed && m_feed->host() == this) {
        m_feed->setHost(nullptr);
        pictureChanged();
    }
}

bool CameraPreviewView::showingPicture() const
{
    return m_feed && m_feed->host() == this && m_feed->isBound() && m_feed->hasFrame();
}

QRectF CameraPreviewView::pictureRect() const
{
    const QRectF bounds(0, 0, width(), height());
    if (!showingPicture())
        return bounds;
    const QSizeF frame = m_feed->frameSize();
    if (frame.width() <= 0 || frame.height() <= 0 || bounds.isEmpty())
        return bounds;
    QSizeF fitted = frame.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - fitted.width() / 2,
                  bounds.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
}

QRectF CameraPreviewView::logoRect() const
{
    if (!m_logo.isActive())
        return {};
    // The view's y axis grows downwards.
    return m_logo.frame(pictureRect(), true);
}

void CameraPreviewView::pictureChanged()
{
    const bool showing = showingPicture();
    if (showing != m_showingPicture) {
        m_showingPicture = showing;
        emit showingPictureChanged();
    }
    update();
}

void CameraPreviewView::paint(QPainter *painter)
{
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::black);
    if (showingPicture()) {
        // The picture is converted here, at the size it is shown.
        const QRectF target = pictureRect();
        const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        const QImage picture = m_feed->frame(
            QSize(int(std::ceil(target.width() * scale)), int(std::ceil(target.height() * scale))));
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(target, picture);
    }
    const QRectF logo = logoRect();
    if (!logo.isEmpty()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(logo, *m_logo.image);
    }
}

} // namespace orvendel
