#pragma once

#include "capture/preview_feed.h"
#include "logo/logo_overlay.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

class Recorder;

// The live preview host of a perspective card: shows the picture of the one
// preview feed it hosts, aspect-fit on black, with the slot's logo over the
// picture where it will be burned in. A recorder's feed moves into whichever
// host took it last (CameraRecorder::attachPreview); the others show black.
//
// In QML: CameraPreviewView { recorder: ...; studio: ...; slot: ... } — every
// change of the recorder, the studio's logos or the slot re-attaches the
// recorder's feed (or detaches it when there is no recorder) and takes the
// slot's logo.
class CameraPreviewView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *recorder READ recorder WRITE setRecorder NOTIFY recorderChanged)
    Q_PROPERTY(QObject *studio READ studio WRITE setStudio NOTIFY studioChanged)
    Q_PROPERTY(int slot READ slot WRITE setSlot NOTIFY slotChanged)
    Q_PROPERTY(bool showingPicture READ showingPicture NOTIFY showingPictureChanged)

public:
    explicit CameraPreviewView(QQuickItem *parent = nullptr);
    ~CameraPreviewView() override;

    QObject *recorder() const { return m_recorder.data(); }
    void setRecorder(QObject *recorder);
    QObject *studio() const { return m_studio.data(); }
    void setStudio(QObject *studio);
    int slot() const { return m_slot; }
    void setSlot(int slot);

    const LogoOverlay &logo() const { return m_logo; }
    void setLogo(const LogoOverlay &logo);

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
    void recorderChanged();
    void studioChanged();
    void slotChanged();
    void showingPictureChanged();

protected:
    void componentComplete() override;

private:
    // Re-evaluation by the interface: attach or detach, then take the logo.
    void refresh();
    void watch(PreviewFeed *feed);
    void pictureChanged();

    PreviewFeed m_ownFeed;
    QPointer<PreviewFeed> m_feed;
    QList<QMetaObject::Connection> m_feedConnections;
    QPointer<QObject> m_recorder;
    QPointer<QObject> m_studio;
    QMetaObject::Connection m_studioConnection;
    int m_slot = 0;
    LogoOverlay m_logo;
    bool m_showingPicture = false;
};

} // namespace orvendel
