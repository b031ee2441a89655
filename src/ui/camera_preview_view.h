// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/preview_feed.h"
#include "logo/logo_overlay.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

namespace orvendel {

class PreviewConverter;

// The live preview host of a perspective card: shows the picture of the one
// preview feed it hosts, aspect-fit, with the view's logo over the picture
// where it will be burned in, all cut to rounded corners (radius). A
// recorder's feed moves into whichever host took it last; the others show
// nothing (the card's black shows through).
//
// Drawing costs little: the hosted feed's pictures are converted off the
// interface thread, to the size they are shown at (PreviewConverter), and
// each new one becomes one texture on the scene graph; the logo is scaled
// and uploaded once per change, not per picture.
//
// In QML: CameraPreviewView { previewFeed: recorder.previewFeed; logo: ... }
// — every change of the feed takes it (or lets it go when there is none);
// logo holds the view's LogoOverlay as the studio's logos list gives it.
class CameraPreviewView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvendel::PreviewFeed *previewFeed READ previewFeed WRITE setPreviewFeed NOTIFY
                   previewFeedChanged)
    Q_PROPERTY(QVariant logo READ logoValue WRITE setLogoValue NOTIFY logoChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool showingPicture READ showingPicture NOTIFY showingPictureChanged)

public:
    explicit CameraPreviewView(QQuickItem *parent = nullptr);
    ~CameraPreviewView() override;

    // The feed asked for (none: show nothing).
    PreviewFeed *previewFeed() const { return m_requestedFeed.data(); }
    void setPreviewFeed(PreviewFeed *feed);

    const LogoOverlay &logo() const { return m_logo; }
    void setLogo(const LogoOverlay &logo);
    QVariant logoValue() const { return QVariant::fromValue(m_logo); }
    // A LogoOverlay; anything else clears the logo.
    void setLogoValue(const QVariant &value);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // The feed this view shows (or showed last). Initially one of its own,
    // bound to no session.
    PreviewFeed *feed() const { return m_feed.data(); }
    // Makes feed this view's picture, taking it from any other host.
    // Main thread only.
    void usePreviewFeed(PreviewFeed *feed);
    // Stops showing the current feed, if this view hosts it; keeps the
    // reference.
    void detachVisualPreview();

    // True when the hosted feed has a picture to show.
    bool showingPicture() const;
    // Where the picture is drawn: aspect-fit in the view, or the whole view
    // while there is no picture.
    QRectF pictureRect() const;
    // Where the logo is drawn (empty when it is not active).
    QRectF logoRect() const;

    // Pictures that came from the hosted feed, pictures that reached the
    // scene graph, and how often the logo was scaled and uploaded (any
    // thread; for measurements and tests).
    quint64 picturesReceived() const;
    quint64 picturesShown() const { return m_picturesShown.load(std::memory_order_relaxed); }
    quint64 logoUploads() const { return m_logoUploads.load(std::memory_order_relaxed); }

signals:
    void previewFeedChanged();
    void logoChanged();
    void radiusChanged();
    void showingPictureChanged();

protected:
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Takes the requested feed, or lets the hosted one go.
    void refresh();
    void watch(PreviewFeed *feed);
    void pictureChanged();
    // Pictures are converted to fit the view's size in device pixels.
    void updateFit();

    std::shared_ptr<PreviewConverter> m_converter;
    PreviewFeed m_ownFeed;
    QPointer<PreviewFeed> m_feed;
    QList<QMetaObject::Connection> m_feedConnections;
    QPointer<PreviewFeed> m_requestedFeed;
    LogoOverlay m_logo;
    qreal m_radius = 0;
    bool m_showingPicture = false;
    std::atomic<quint64> m_picturesShown{0};
    std::atomic<quint64> m_logoUploads{0};
};

} // namespace orvendel
