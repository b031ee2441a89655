// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the compositor's outputs become the studio's screens: names, pixel
// sizes, stable IDs and the stand-in for a primary output.
#include "devices/device_identity.h"
#include "devices/wayland_outputs.h"

#include <QTest>

using namespace orvendel;

namespace {

WaylandOutputFacts output(const QString &name, QSize mode, QPoint position, int transform = 0,
                          const QString &model = QStringLiteral("Unknown"))
{
    WaylandOutputFacts facts;
    facts.name = name;
    facts.modePixels = mode;
    facts.position = position;
    facts.transform = transform;
    facts.model = model;
    return facts;
}

} // namespace

Q_DECLARE_METATYPE(orvendel::WaylandOutputFacts)

class TestWaylandOutputs : public QObject
{
    Q_OBJECT

private slots:
    void namesAndSizes_data()
    {
        QTest::addColumn<WaylandOutputFacts>("facts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("connector and size") << output("HDMI-A-1", {2560, 1440}, {0, 0})
                                            << "HDMI-A-1 (2560 \u00d7 1440)" << QSize(2560, 1440);
        QTest::newRow("monitor model") << output("DP-1", {3840, 2160}, {0, 0}, 0, "DELL U2720Q")
                                       << "DELL U2720Q" << QSize(3840, 2160);
        QTest::newRow("headless placeholder")
            << output("HEADLESS-1", {1920, 1080}, {0, 0}, 0, "headless")
            << "HEADLESS-1 (1920 \u00d7 1080)" << QSize(1920, 1080);
        QTest::newRow("internal panel")
            << output("eDP-1", {1920, 1200}, {0, 0}) << "Built-in Display" << QSize(1920, 1200);
        // Turned a quarter: the captured picture is portrait.
        QTest::newRow("rotated 90") << output("DP-2", {1920, 1080}, {0, 0}, 1)
                                    << "DP-2 (1080 \u00d7 1920)" << QSize(1080, 1920);
        QTest::newRow("flipped 270") << output("DP-2", {1920, 1080}, {0, 0}, 7)
                                     << "DP-2 (1080 \u00d7 1920)" << QSize(1080, 1920);
        QTest::newRow("flipped") << output("DP-2", {1920, 1080}, {0, 0}, 4)
                                 << "DP-2 (1920 \u00d7 1080)" << QSize(1920, 1080);
        // Before wl_output version 4 there is no connector name.
        QTest::newRow("no name") << output(QString(), {1280, 720}, {0, 0})
                                 << "WL-1 (1280 \u00d7 720)" << QSize(1280, 720);
    }

    void namesAndSizes()
    {
        QFETCH(WaylandOutputFacts, facts);
        QFETCH(QString, name);
        QFETCH(QSize, pixels);
        const QList<WaylandOutput> outputs = waylandOutputsFrom({facts});
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs[0].name, name);
        QCOMPARE(outputs[0].pixelSize, pixels);
        QCOMPARE(outputs[0].displayID, displayIDForConnector(outputs[0].connector));
    }

    // The output at the origin is the main one, wherever it is listed; the
    // first one when none is at the origin. Exactly one is main.
    void primary_data()
    {
        QTest::addColumn<QList<WaylandOutputFacts>>("facts");
        QTest::addColumn<int>("primary");
        QTest::newRow("second at origin")
            << QList<WaylandOutputFacts>{output("DP-1", {1920, 1080}, {1920, 0}),
                                         output("DP-2", {1920, 1080}, {0, 0})}
            << 1;
        QTest::newRow("none at origin")
            << QList<WaylandOutputFacts>{output("DP-1", {1920, 1080}, {100, 0}),
                                         output("DP-2", {1920, 1080}, {2020, 0})}
            << 0;
    }

    void primary()
    {
        QFETCH(QList<WaylandOutputFacts>, facts);
        QFETCH(int, primary);
        const QList<WaylandOutput> outputs = waylandOutputsFrom(facts);
        QCOMPARE(outputs.size(), facts.size());
        for (int i = 0; i < outputs.size(); ++i)
            QCOMPARE(outputs[i].primary, i == primary);
    }

    // The same connector gives the same ID in every run; an output without a
    // current mode is left out and the others keep their IDs.
    void idsAreStable()
    {
        const QList<WaylandOutput> first = waylandOutputsFrom(
            {output("DP-1", {1920, 1080}, {0, 0}), output("HDMI-A-1", {1280, 720}, {1920, 0})});
        const QList<WaylandOutput> second = waylandOutputsFrom(
            {output("DP-3", {}, {0, 0}), output("HDMI-A-1", {1280, 720}, {1920, 0}),
             output("DP-1", {1920, 1080}, {0, 0})});
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].displayID, first[1].displayID);
        QCOMPARE(second[1].displayID, first[0].displayID);
        QVERIFY(first[0].displayID != first[1].displayID);
    }
};

QTEST_GUILESS_MAIN(TestWaylandOutputs)
#include "tst_wayland_outputs.moc"
