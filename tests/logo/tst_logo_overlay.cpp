// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_overlay.h"

#include <QTest>

using namespace orvendel;

namespace {
// Only the size matters to the placement tests, so the picture stays transparent.
QImage image(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}
// Placement uses floating-point arithmetic, so each component is compared within 1e-9 instead of
// exactly.
bool fuzzyRect(const QRectF &a, const QRectF &b)
{
    auto near = [](double x, double y) {
        return std::abs(x - y) < 1e-9;
    };
    return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) &&
           near(a.height(), b.height());
}
} // namespace

class TestLogoOverlay : public QObject
{
    Q_OBJECT

private slots:
    // The default is no image, no name, top right at 0.18 of the width, and disabled, so it is not
    // active.
    void defaults()
    {
        LogoOverlay logo;
        QVERIFY(!logo.image);
        QCOMPARE(logo.name, QString());
        QCOMPARE(logo.position, LogoPosition::topRight);
        QCOMPARE(logo.widthFraction, 0.18);
        QVERIFY(!logo.enabled);
        QVERIFY(!logo.isActive());
    }

    // A logo is active only when it has an image and is enabled.
    void isActive_data()
    {
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("active");
        QTest::newRow("image, enabled") << true << true << true;
        QTest::newRow("no image, enabled") << false << true << false;
        QTest::newRow("image, disabled") << true << false << false;
        QTest::newRow("neither") << false << false << false;
    }
    void isActive()
    {
        QFETCH(bool, hasImage);
        QFETCH(bool, enabled);
        QFETCH(bool, active);
        LogoOverlay logo;
        if (hasImage)
            logo.image = image(10, 10);
        logo.enabled = enabled;
        QCOMPARE(logo.isActive(), active);
    }

    // The width is fraction × container width and the height keeps the image's ratio. The margin
    // is 3% of the container height: 0.18 × 1920 = 345.6 wide, 172.8 high, margin 32.4. In video
    // space y grows upwards, so top right sits at 1080 − 32.4 − 172.8 = 874.8. For the tall logo
    // 0.28 × 1920 would give 2150.4 high, which is capped at 40% of 1080 = 432, making it 108
    // wide.
    void frame_data()
    {
        QTest::addColumn<QRectF>("container");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("topDown");
        QTest::addColumn<QRectF>("expected");
        const QRectF hd(0, 0, 1920, 1080);
        QTest::newRow("top right, video space") << hd << QSize(400, 200) << 0.18 << "Top right"
                                                << false << QRectF(1542.0, 874.8, 345.6, 172.8);
        QTest::newRow("top right, view space") << hd << QSize(400, 200) << 0.18 << "Top right"
                                               << true << QRectF(1542.0, 32.4, 345.6, 172.8);
        QTest::newRow("tall logo capped at 40% height")
            << hd << QSize(100, 400) << 0.28 << "Bottom left" << false
            << QRectF(32.4, 32.4, 108.0, 432.0);
        QTest::newRow("center") << hd << QSize(400, 200) << 0.18 << "Center" << false
                                << QRectF(787.2, 453.6, 345.6, 172.8);
        QTest::newRow("center, view space") << hd << QSize(400, 200) << 0.18 << "Center" << true
                                            << QRectF(787.2, 453.6, 345.6, 172.8);
        // The margin here is 0.03 × 360 = 10.8. The right edge is 10 + 640 = 650, so x = 650 −
        // 10.8 − 76.8 = 562.4, and the bottom is 380, so y = 380 − 10.8 − 25.6 = 343.6.
        QTest::newRow("offset container, bottom right, view space")
            << QRectF(10, 20, 640, 360) << QSize(300, 100) << 0.12 << "Bottom right" << true
            << QRectF(562.4, 343.6, 76.8, 25.6);
        QTest::newRow("top left, video space") << hd << QSize(400, 200) << 0.18 << "Top left"
                                               << false << QRectF(32.4, 874.8, 345.6, 172.8);
        QTest::newRow("bottom left, view space") << hd << QSize(400, 200) << 0.18 << "Bottom left"
                                                 << true << QRectF(32.4, 874.8, 345.6, 172.8);
        QTest::newRow("zero-width container") << QRectF(0, 0, 0, 1080) << QSize(400, 200) << 0.18
                                              << "Top right" << false << QRectF(0, 0, 0, 0);
        QTest::newRow("zero-height container") << QRectF(0, 0, 1920, 0) << QSize(400, 200) << 0.18
                                               << "Top right" << true << QRectF(0, 0, 0, 0);
    }
    // Every position string in the rows must be a valid raw value, since the parsed optional is
    // dereferenced without a check.
    void frame()
    {
        QFETCH(QRectF, container);
        QFETCH(QSize, imageSize);
        QFETCH(double, fraction);
        QFETCH(QString, position);
        QFETCH(bool, topDown);
        QFETCH(QRectF, expected);
        LogoOverlay logo(image(imageSize.width(), imageSize.height()), {},
                         *logoPositionFromRawValue(position), fraction, false);
        const QRectF got = logo.frame(container, topDown);
        QVERIFY2(fuzzyRect(got, expected), qPrintable(QStringLiteral("got %1,%2 %3x%4")
                                                          .arg(got.x())
                                                          .arg(got.y())
                                                          .arg(got.width())
                                                          .arg(got.height())));
    }

    // Without an image the frame is empty even when enabled.
    void frameWithoutImageIsEmpty()
    {
        LogoOverlay logo;
        logo.enabled = true;
        QCOMPARE(logo.frame(QRectF(0, 0, 1920, 1080), false), QRectF(0, 0, 0, 0));
    }

    // The list holds five positions in a fixed order, and their raw values must round-trip.
    // Parsing is exact and case-sensitive, and the empty string is refused.
    void positions()
    {
        QCOMPARE(allLogoPositions().size(), 5);
        const QStringList titles{"Top left", "Top right", "Bottom left", "Bottom right", "Center"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(rawValue(allLogoPositions().at(i)), titles.at(i));
            QCOMPARE(logoPositionFromRawValue(titles.at(i)), allLogoPositions().at(i));
        }
        QVERIFY(!logoPositionFromRawValue(QStringLiteral("top left")));
        QVERIFY(!logoPositionFromRawValue(QStringLiteral("CENTER")));
        QVERIFY(!logoPositionFromRawValue(QString()));
    }
};

QTEST_GUILESS_MAIN(TestLogoOverlay)
#include "tst_logo_overlay.moc"
