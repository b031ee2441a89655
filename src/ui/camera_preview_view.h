#pragma once

#include "capture/preview_feed.h"
#include "logo/logo_overlay.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// The live preview host of a perspective card: shows the picture of the one
// preview feed it hosts, aspect-fit on black, with the slot's logo over the
// picture where it will be burned in. A recorder's feed moves into whichever
// host took it last; the others show black.
//
// In QML: CameraPreviewView { previewFeed: recorder.previewFeed; logo: ... }
// — every change of the feed takes it (or lets it go when there is none);
// logo holds the slot's LogoOverlay as the studio's logos list gives it.
class CameraPreviewView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvendel::PreviewFeed *previewFeed READ previewFeed WRITE setPreviewFeed NOTIFY
                   previewFeedChanged)
    Q_PROPERTY(QVariant logo READ logoValue WRITE setLogoValue NOTIFY logoChanged)
    Q_PROPERTY(bool showingPicture READ showingPicture NOTIFY showingPictureChanged)

public:
    explicit CameraPreviewView(QQuickItem *parent = nullptr);
    ~CameraPreviewView() override;

    // The feed asked for (none: show black).
    PreviewFeed *previewFeed() const { return m_requestedFeed.data(); }
    void setPreviewFeed(PreviewFeed *feed);

    const LogoOverlay &logo() const { return m_logo; }
    void setLogo(const LogoOverlay &logo);
    QVariant logoValue() const { return QVariant::fromValue(m_logo); }
    // A LogoOverlay; anything else clears the logo.
    void setLogoValue(const QVariant &value);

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

    void paint(QPainter *painter) override;

signals:
    void previewFeedChanged();
    void logoChanged();
    void showingPictureChanged();

protected:
    void componentComplete() override;

private:
    // Takes the requested feed, or lets the hosted one go.
    void refresh();
    void watch(PreviewFeed *feed);
    void pictureChanged();

    PreviewFeed m_ownFeed;
    QPointer<PreviewFeed> m_feed;
    QList<QMetaObject::Connection> m_feedConnections;
    QPointer<PreviewFeed> m_requestedFeed;
    LogoOverlay m_logo;
    bool m_showingPicture = false;
};

} // namespace orvendel
