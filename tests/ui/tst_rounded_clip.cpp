// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/rounded_clip.h"

#include <QPolygonF>
#include <QTest>

#include <cmath>

using namespace orvendel;

namespace {

double area(const QList<QPointF> &polygon)
{
    double twice = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % polygon.size());
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

double trianglesArea(const QList<TexturedVertex> &v)
{
    double sum = 0;
    for (qsizetype i = 0; i + 2 < v.size(); i += 3)
        sum += area({{v[i].x, v[i].y}, {v[i + 1].x, v[i + 1].y}, {v[i + 2].x, v[i + 2].y}});
    return sum;
}

} // namespace

class TestRoundedClip : public QObject
{
    Q_OBJECT

private slots:
    void outlineCutsTheCorners()
    {
        const QRectF rect(0, 0, 200, 100);
        const QList<QPointF> outline = roundedRectOutline(rect, 8, 16);
        // Area of a rounded rectangle: the rectangle less the four corner
        // squares' parts outside the quarter circles (close to it with 16 steps).
        const double exact = 200 * 100 - (4 - M_PI) * 8 * 8;
        QVERIFY(std::abs(area(outline) - exact) < 0.5);
        for (const QPointF &p : outline)
            QVERIFY(rect.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(p));
        // The very corner is outside; the middle of each side is inside.
        QVERIFY(!QPolygonF(outline).containsPoint(QPointF(0.5, 0.5), Qt::OddEvenFill));
        QVERIFY(QPolygonF(outline).containsPoint(QPointF(100, 0.5), Qt::OddEvenFill));
    }

    void radiusIsLimitedToHalfTheShorterSide()
    {
        const QList<QPointF> outline = roundedRectOutline(QRectF(0, 0, 10, 4), 100, 64);
        QVERIFY(std::abs(area(outline) - (6 * 4 + M_PI * 2 * 2)) < 0.1);
        QCOMPARE(roundedRectOutline(QRectF(0, 0, 10, 4), 0).size(), 4);
        QVERIFY(roundedRectOutline(QRectF(), 8).isEmpty());
    }

    void pictureInsideTheCornersIsWhole_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<double>("expectedArea");
        // One corner's cut (the drawn arc has six straight pieces: near enough).
        const double corner = (4 - M_PI) * 8 * 8 / 4;
        // A 16:9 picture in a wide card: black bars left and right, no corner
        // touches the picture.
        QTest::newRow("pillarbox") << QRectF(98.9, 0, 302.2, 170) << 302.2 * 170;
        // A picture that fills the card loses exactly the four corners.
        QTest::newRow("fills") << QRectF(0, 0, 500, 170) << 500 * 170 - 4 * corner;
        // Letterboxed top and bottom, bars taller than the radius.
        QTest::newRow("letterbox") << QRectF(0, 20, 500, 130) << 500.0 * 130;
        // Partly outside the card: only the inside is drawn.
        QTest::newRow("overhang") << QRectF(-50, -50, 100, 100) << 50 * 50 - corner;
        QTest::newRow("outside") << QRectF(600, 0, 10, 10) << 0.0;
        QTest::newRow("empty") << QRectF(10, 10, 0, 5) << 0.0;
    }

    void pictureInsideTheCornersIsWhole()
    {
        QFETCH(QRectF, target);
        QFETCH(double, expectedArea);
        const QRectF card(0, 0, 500, 170);
        const QList<TexturedVertex> triangles = roundedTexturedTriangles(card, 8, target);
        QCOMPARE(triangles.size() % 3, 0);
        QVERIFY2(std::abs(trianglesArea(triangles) - expectedArea) < 3.0,
                 qPrintable(QString::number(trianglesArea(triangles))));
        for (const TexturedVertex &v : triangles) {
            // Every vertex lies in the card and in the picture, and its texture
            // coordinate is where it lies within the picture.
            QVERIFY(v.x >= -1e-3 && v.x <= 500 + 1e-3 && v.y >= -1e-3 && v.y <= 170 + 1e-3);
            QVERIFY(std::abs(v.tx - (v.x - target.x()) / target.width()) < 1e-4);
            QVERIFY(std::abs(v.ty - (v.y - target.y()) / target.height()) < 1e-4);
            QVERIFY(v.tx >= -1e-4 && v.tx <= 1 + 1e-4 && v.ty >= -1e-4 && v.ty <= 1 + 1e-4);
        }
    }
};

QTEST_APPLESS_MAIN(TestRoundedClip)
#include "tst_rounded_clip.moc"
