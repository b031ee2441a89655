// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/audio_levels.h"
#include "ui/meter_text.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace orvendel;

namespace {

// Depth-first search over visual child items, not QObject children, with the root itself checked
// first. It returns nullptr for a null root or when no item carries the name.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

class TestMeterView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Laid out and drawn by the software renderer: no GPU needed.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // One channel at the boundaries of the scale, as the box and its bar
    // show it: the numbers as printf's "%.0f" gives them (exact halves to
    // the even neighbour), the lit segments (strictly above their
    // threshold), "HOT" and the marker's colour from -1, and the marker's
    // place within the bar.
    void boundaries_data()
    {
        // Each row feeds one level as both the average and the peak of a single channel. It
        // expects the two texts, the number of lit segments and whether the meter reads hot.
        QTest::addColumn<float>("level");
        QTest::addColumn<QString>("average");
        QTest::addColumn<QString>("peak");
        QTest::addColumn<int>("lit");
        QTest::addColumn<bool>("hot");

        // The floor row shows its own texts with nothing lit, and the marker is hidden because the
        // level is not above -60.
        QTest::newRow("-60") << -60.0f << "\u2264\u221260 dB"
                             << "Pk \u2014" << 0 << false;
        // The text rounds to -60, but one segment lights because the level is strictly above the
        // lowest threshold. The lit counts fit 30 segments of 2 dB each.
        QTest::newRow("-59.9") << -59.9f << "-60 dB"
                               << "Pk -60" << 1 << false;
        // -12.5 prints "-12" and -13.5 prints "-14": exact halves go to the even neighbour.
        QTest::newRow("-12.5") << -12.5f << "-12 dB"
                               << "Pk -12" << 24 << false;
        QTest::newRow("-13.5") << -13.5f << "-14 dB"
                               << "Pk -14" << 24 << false;
        // Only 27 segments light: the segment whose threshold is exactly -6 needs a level above
        // it.
        QTest::newRow("-6") << -6.0f << "-6 dB"
                            << "Pk -6" << 27 << false;
        QTest::newRow("-2.5") << -2.5f << "-2 dB"
                              << "Pk -2" << 29 << false;
        QTest::newRow("-1.01") << -1.01f << "-1 dB"
                               << "Pk -1" << 30 << false;
        // -1 is the first hot level, while -1.01 in the row above is not.
        QTest::newRow("-1") << -1.0f << "-1 dB"
                            << "Pk -1" << 30 << true;
        // Rounding -0.5 keeps its sign, as printf does, giving "-0".
        QTest::newRow("-0.5") << -0.5f << "-0 dB"
                              << "Pk -0" << 30 << true;
        QTest::newRow("0") << 0.0f << "0 dB"
                           << "Pk 0" << 30 << true;
    }

    void boundaries()
    {
        QFETCH(float, level);
        QFETCH(QString, average);
        QFETCH(QString, peak);
        QFETCH(int, lit);
        QFETCH(bool, hot);

        QCOMPARE(MeterText::average(level), average);
        QCOMPARE(MeterText::peak(level), peak);

        QQmlEngine engine;
        // The qrc import path lets the inline "import Orvendel" resolve.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Orvendel\nLiveAudioMeter { width: 420 }", QUrl());
        // Setting a parent item below only changes the meter's visual parent, so this pointer
        // still deletes it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *meter = qobject_cast<QQuickItem *>(object.get());
        AudioLevels levels;
        ChannelLevel channel;
        channel.average = level;
        channel.peak = level;
        levels.setChannels({channel});
        levels.setActive(true);
        meter->setProperty("levels", QVariant::fromValue<QObject *>(&levels));
        QQuickWindow window;
        window.resize(440, 200);
        meter->setParentItem(window.contentItem());
        // Rendering one frame synchronously settles layout and bindings before sizes and positions
        // are read.
        window.grabWindow(); // lays the box out

        QCOMPARE(findItem(meter, "averageText0")->property("text").toString(), average);
        QCOMPARE(findItem(meter, "peakText0")->property("text").toString(), peak);
        QCOMPARE(findItem(meter, "hotText0")->property("text").toString(),
                 hot ? QStringLiteral("HOT") : QString());
        QCOMPARE(findItem(meter, "peakText0")->property("color").value<QColor>() == QColor("red"),
                 hot);

        QQuickItem *bar = findItem(meter, "levelBar0");
        QVERIFY(bar);
        int litSegments = 0;
        for (QQuickItem *row : bar->childItems())
            for (QQuickItem *segment : row->childItems())
                if (segment->property("lit").toBool())
                    ++litSegments;
        QCOMPARE(litSegments, lit);

        QQuickItem *marker = findItem(bar, "peakMarker");
        const double w = bar->width();
        // A width above 100 shows that the bar was laid out, so the marker check below is not
        // trivially met at zero width.
        QVERIFY(w > 100);
        QCOMPARE(marker->isVisible(), level > -60);
        if (level > -60) {
            QCOMPARE(marker->property("color").value<QColor>(),
                     hot ? QColor("red") : QColor("white"));
            // For example, -6 gives 54/60 = 0.9 and x = 0.9·w. At 0 dB the fraction is 1 and x is
            // clamped to w - 2.
            const double fraction = float(float(level + 60) / 60.0f);
            QCOMPARE(marker->x(), std::max(0.0, std::min(w * fraction, w - 2)));
        }
    }

    // No window is needed here: enabled state and bar count follow the levels object through
    // bindings alone.
    void channelLabels()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Orvendel\nLiveAudioMeter { width: 420 }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *meter = qobject_cast<QQuickItem *>(object.get());
        AudioLevels levels;
        meter->setProperty("levels", QVariant::fromValue<QObject *>(&levels));
        // No channels yet: the reset is disabled and the box says why.
        QVERIFY(!findItem(meter, "resetPeaks")->isEnabled());
        // Two default channels create bars with index 0 and 1, so levelBar1 must now exist.
        levels.setChannels({ChannelLevel{}, ChannelLevel{}});
        QVERIFY(findItem(meter, "resetPeaks")->isEnabled());
        QVERIFY(findItem(meter, "levelBar1"));
    }
};

QTEST_MAIN(TestMeterView)
#include "tst_meter_view.moc"
