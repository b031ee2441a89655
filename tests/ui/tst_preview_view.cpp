// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/preview_feed.h"
#include "logo/logo_overlay.h"
#include "ui/camera_preview_view.h"
#include "ui/preview_converter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using namespace orvendel;

namespace {

// A capture picture that counts how many are alive (a live one stands for a
// capture buffer held) and what it was asked to become.
class CountingPicture : public PreviewPicture
{
public:
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> conversions{0};
    static inline std::atomic<int> askedWidth{0};
    static inline std::atomic<int> askedHeight{0};

    explicit CountingPicture(QColor colour, QSemaphore *gate = nullptr)
        : m_colour(colour), m_gate(gate)
    {
        ++alive;
    }
    ~CountingPicture() override { --alive; }

    QSize size() const override { return {1280, 720}; }
    QImage image(QSize fit) const override
    {
        started.store(true);
        if (m_gate)
            m_gate->acquire();
        askedWidth = fit.width();
        askedHeight = fit.height();
        ++conversions;
        QImage image(size().scaled(fit, Qt::KeepAspectRatio), QImage::Format_RGB32);
        image.fill(m_colour);
        return image;
    }

    mutable std::atomic<bool> started{false};

private:
    QColor m_colour;
    QSemaphore *m_gate;
};

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

class TestPreviewView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Drawn by the software renderer, so the test needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init()
    {
        CountingPicture::alive = 0;
        CountingPicture::conversions = 0;
    }

    void hostedPicturesAreConvertedAtTheShownSizeAndLetGo()
    {
        PreviewFeed feed;
        feed.setBound(true);
        CameraPreviewView view;
        view.setSize(QSizeF(320, 240));
        view.usePreviewFeed(&feed);
        auto picture = std::make_shared<CountingPicture>(Qt::green);
        feed.setPicture(std::move(picture));
        // Converted off this thread, then let go: no capture buffer stays.
        QTRY_COMPARE(CountingPicture::alive.load(), 0);
        QCOMPARE(CountingPicture::conversions.load(), 1);
        // Asked for at the view's size (no window: one pixel a point).
        QCOMPARE(QSize(CountingPicture::askedWidth, CountingPicture::askedHeight), QSize(320, 240));
        QTRY_VERIFY(view.showingPicture());
        QCOMPARE(feed.frameSize(), QSize(1280, 720));
        QCOMPARE(view.pictureRect(), QRectF(0, 30, 320, 180));
    }

    void aFeedNobodyHostsKeepsNothing()
    {
        PreviewFeed feed;
        feed.setBound(true);
        feed.setPicture(std::make_shared<CountingPicture>(Qt::green));
        QCOMPARE(CountingPicture::alive.load(), 0);
        QCOMPARE(CountingPicture::conversions.load(), 0);
        QVERIFY(feed.hasFrame());
        // A view that lets the feed go stops its pictures too.
        CameraPreviewView view;
        view.setSize(QSizeF(320, 180));
        view.usePreviewFeed(&feed);
        view.detachVisualPreview();
        feed.setPicture(std::make_shared<CountingPicture>(Qt::green));
        QCOMPARE(CountingPicture::alive.load(), 0);
        QCOMPARE(CountingPicture::conversions.load(), 0);
    }

    void onlyTheNewestWaitingPictureIsConverted()
    {
        QObject listener;
        int told = 0;
        auto converter = std::make_shared<PreviewConverter>(&listener, [&told] { ++told; });
        converter->setFit(QSize(320, 180));
        QSemaphore gate;
        auto first = std::make_shared<CountingPicture>(Qt::red, &gate);
        auto *firstRaw = first.get();
        converter->present(std::move(first));
        QTRY_VERIFY(firstRaw->started.load()); // the worker is busy with it
        converter->present(std::make_shared<CountingPicture>(Qt::green));
        QCOMPARE(CountingPicture::alive.load(), 2);
        // A newer picture replaces the waiting one, which goes at once.
        converter->present(std::make_shared<CountingPicture>(Qt::blue));
        QCOMPARE(CountingPicture::alive.load(), 2);
        QCOMPARE(converter->replacedCount(), 1u);
        gate.release();
        QTRY_COMPARE(converter->convertedCount(), 2u);
        QTRY_COMPARE(CountingPicture::alive.load(), 0);
        QTRY_COMPARE(told, 2);
        QCOMPARE(converter->takeImage().pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(converter->takeImage().isNull()); // taken once
    }

    void aDetachedConverterTellsNobody()
    {
        QObject listener;
        int told = 0;
        auto converter = std::make_shared<PreviewConverter>(&listener, [&told] { ++told; });
        converter->setFit(QSize(320, 180));
        converter->detach();
        converter->present(std::make_shared<CountingPicture>(Qt::green));
        QCOMPARE(CountingPicture::alive.load(), 0);
        QCOMPARE(CountingPicture::conversions.load(), 0);
        QCOMPARE(told, 0);
    }

    // In a window: each converted picture becomes one texture; the logo is
    // uploaded once per change of image or size, not per picture; a host
    // that lost the feed draws nothing.
    void picturesAndLogoOnTheSceneGraph()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(400, 300);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Orvendel\nItem { CameraPreviewView { "
                          "objectName: \"first\"; x: 0; y: 0; width: 400; height: 150 } "
                          "CameraPreviewView { objectName: \"second\"; x: 0; y: 150; "
                          "width: 400; height: 150 } }",
                          QUrl());
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        auto *first = root->findChild<CameraPreviewView *>(QStringLiteral("first"));
        auto *second = root->findChild<CameraPreviewView *>(QStringLiteral("second"));
        QVERIFY(first && second);

        PreviewFeed feed;
        feed.setBound(true);
        first->usePreviewFeed(&feed);
        first->setLogo(LogoOverlay(solid(QSize(100, 50), Qt::red), QStringLiteral("logo"),
                                   LogoPosition::topLeft, 0.18, true));
        for (int i = 1; i <= 3; ++i) {
            feed.setFrame(solid(QSize(640, 360), Qt::green));
            QImage shot;
            QTRY_VERIFY((shot = window.grabWindow(), first->picturesShown() >= quint64(i)));
            shot = window.grabWindow();
            // The picture fills its aspect-fit area, black bars beside it.
            QCOMPARE(shot.pixelColor(200, 100), QColor(Qt::green));
            QCOMPARE(shot.pixelColor(10, 100), QColor(Qt::black));
            const QPointF logo = first->logoRect().center();
            QCOMPARE(shot.pixelColor(logo.toPoint()), QColor(Qt::red));
        }
        QCOMPARE(first->logoUploads(), 1u);
        // A new place of the same size moves the logo without a new upload.
        first->setLogo(LogoOverlay(first->logo().image, QStringLiteral("logo"),
                                   LogoPosition::bottomRight, 0.18, true));
        window.grabWindow();
        QCOMPARE(first->logoUploads(), 1u);
        first->setLogo(LogoOverlay(first->logo().image, QStringLiteral("logo"),
                                   LogoPosition::bottomRight, 0.28, true));
        window.grabWindow();
        QCOMPARE(first->logoUploads(), 2u);

        // The feed moves to the second host: its pictures are drawn there,
        // and no longer in the first.
        second->usePreviewFeed(&feed);
        const quint64 shownFirst = first->picturesShown();
        feed.setFrame(solid(QSize(640, 360), Qt::green));
        QTRY_VERIFY((window.grabWindow(), second->picturesShown() >= 1));
        QVERIFY(!first->showingPicture());
        QCOMPARE(first->picturesShown(), shownFirst);
    }
};

QTEST_MAIN(TestPreviewView)
#include "tst_preview_view.moc"
