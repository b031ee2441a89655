// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/camera_preview_view.h"

#include "platform/main_queue.h"
#include "ui/preview_converter.h"
#include "ui/rounded_texture_node.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <cmath>

namespace orvendel {

namespace {

// One textured layer of a preview (the picture or the logo), cut to the
// view's rounded corners by its geometry. The software renderer draws only
// its own node types: there, a plain image node stands in, square-cornered.
class Layer
{
public:
    virtual ~Layer() = default;
    virtual QSGNode *node() = 0;
    QSGTexture *texture() const { return m_texture.get(); }
    // Takes the texture; the old one is deleted once the node uses the new.
    void setTexture(std::unique_ptr<QSGTexture> texture)
    {
        if (texture)
            use(texture.get());
        m_texture = std::move(texture);
    }
    virtual void setPlacement(const QRectF &clip, qreal radius, const QRectF &target) = 0;

protected:
    virtual void use(QSGTexture *texture) = 0;

private:
    std::unique_ptr<QSGTexture> m_texture;
};

class RoundedLayer : public Layer
{
public:
    RoundedLayer() { m_node.setFlag(QSGNode::OwnedByParent, false); }
    QSGNode *node() override { return &m_node; }
    void setPlacement(const QRectF &clip, qreal radius, const QRectF &target) override
    {
        m_node.setPlacement(clip, radius, target);
    }

protected:
    void use(QSGTexture *texture) override { m_node.setTexture(texture); }

private:
    RoundedTextureNode m_node;
};

class ImageLayer : public Layer
{
public:
    explicit ImageLayer(QQuickWindow *window) : m_node(window->createImageNode())
    {
        m_node->setFlag(QSGNode::OwnedByParent, false);
        m_node->setFiltering(QSGTexture::Linear);
    }
    QSGNode *node() override { return m_node.get(); }
    void setPlacement(const QRectF &, qreal, const QRectF &target) override
    {
        if (m_node->rect() != target)
            m_node->setRect(target);
    }

protected:
    void use(QSGTexture *texture) override { m_node->setTexture(texture); }

private:
    std::unique_ptr<QSGImageNode> m_node;
};

// The nodes of one preview: the picture, then the logo over it. A layer
// without a texture is taken out of the tree, not drawn empty.
class PreviewNode : public QSGNode
{
public:
    explicit PreviewNode(QQuickWindow *window)
    {
        if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            picture = std::make_unique<ImageLayer>(window);
            logo = std::make_unique<ImageLayer>(window);
        } else {
            picture = std::make_unique<RoundedLayer>();
            logo = std::make_unique<RoundedLayer>();
        }
    }
    ~PreviewNode() override
    {
        show(*logo, false);
        show(*picture, false);
    }
    void show(Layer &layer, bool shown)
    {
        QSGNode *child = layer.node();
        if (shown == (child->parent() == this))
            return;
        if (!shown)
            removeChildNode(child);
        else if (&layer == picture.get())
            prependChildNode(child);
        else
            appendChildNode(child);
    }

    std::unique_ptr<Layer> picture;
    std::unique_ptr<Layer> logo;
    qint64 logoKey = 0;
    QSize logoPixels;
};

} // namespace

CameraPreviewView::CameraPreviewView(QQuickItem *parent)
    : QQuickItem(parent),
      m_converter(std::make_shared<PreviewConverter>(this, [this] { pictureChanged(); }))
{
    setFlag(ItemHasContents, true);
    setClip(true);
    m_ownFeed.setHost(this, m_converter);
    m_feed = &m_ownFeed;
    watch(&m_ownFeed);
}

CameraPreviewView::~CameraPreviewView()
{
    // Leaving the interface: the recorder's feed no longer shows here, and
    // nothing converted for this view reaches it any more.
    for (const auto &c : std::as_const(m_feedConnections))
        disconnect(c);
    if (m_feed && m_feed->host() == this)
        m_feed->setHost(nullptr);
    m_converter->detach();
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

void CameraPreviewView::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void CameraPreviewView::componentComplete()
{
    QQuickItem::componentComplete();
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
    // Not every picture: those come through the converter, already converted.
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
    // One host at a time: taking the feed here takes it from any other view,
    // and its pictures now come to this view's converter.
    m_converter->clear();
    feed->setHost(this, m_converter);
    pictureChanged();
}

void CameraPreviewView::detachVisualPreview()
{
    if (m_feed && m_feed->host() == this) {
        m_feed->setHost(nullptr);
        m_converter->clear();
        pictureChanged();
    }
}

quint64 CameraPreviewView::picturesReceived() const
{
    return m_converter->receivedCount();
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

void CameraPreviewView::updateFit()
{
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    m_converter->setFit(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))));
}

void CameraPreviewView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    updateFit();
    update();
}

void CameraPreviewView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        updateFit();
}

QSGNode *CameraPreviewView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Render thread, with the interface thread waiting.
    QQuickWindow *win = window();
    auto *node = static_cast<PreviewNode *>(old);
    if (!win) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new PreviewNode(win);
    const QRectF bounds(0, 0, width(), height());

    // The picture: a new texture only for a newly converted image, which is
    // already the size it is shown at.
    const bool showing = showingPicture();
    const QImage image = m_converter->takeImage();
    if (!showing) {
        node->show(*node->picture, false);
        node->picture->setTexture(nullptr);
    } else if (!image.isNull()) {
        node->picture->setTexture(std::unique_ptr<QSGTexture>(
            win->createTextureFromImage(image, QQuickWindow::TextureIsOpaque)));
        m_picturesShown.fetch_add(1, std::memory_order_relaxed);
    }
    if (node->picture->texture()) {
        node->picture->setPlacement(bounds, m_radius, pictureRect());
        node->show(*node->picture, true);
    }

    // The logo: scaled and uploaded when its image or its size changes, then
    // only placed.
    const QRectF logo = logoRect();
    const QSize pixels = (logo.size() * win->effectiveDevicePixelRatio()).toSize();
    if (logo.isEmpty() || pixels.isEmpty()) {
        node->show(*node->logo, false);
        node->logo->setTexture(nullptr);
        node->logoKey = 0;
    } else if (node->logoKey != m_logo.image->cacheKey() || node->logoPixels != pixels) {
        const QImage scaled =
            m_logo.image->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        node->logo->setTexture(std::unique_ptr<QSGTexture>(win->createTextureFromImage(scaled)));
        node->logoKey = m_logo.image->cacheKey();
        node->logoPixels = pixels;
        m_logoUploads.fetch_add(1, std::memory_order_relaxed);
    }
    if (node->logo->texture()) {
        node->logo->setPlacement(bounds, m_radius, logo);
        node->show(*node->logo, true);
    }
    return node;
}

} // namespace orvendel
