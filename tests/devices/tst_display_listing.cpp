// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Monitors of the same model are told apart by where they stand, the same
// way on every run; monitors with names of their own keep them.
#include "devices/display_listing.h"

#include <QTest>

using namespace orvendel;

namespace {

ListedDisplay display(quint32 id, const QString &name, QPoint place)
{
    return ListedDisplay{id, name, QRect(place, QSize(1920, 1080)), false};
}

QStringList namesOf(const QList<ListedDisplay> &displays)
{
    QStringList names;
    for (const ListedDisplay &d : displays)
        names << d.name;
    return names;
}

} // namespace

Q_DECLARE_METATYPE(QList<orvendel::ListedDisplay>)

class TestDisplayListing : public QObject
{
    Q_OBJECT

private slots:
    void alikeDisplays_data()
    {
        QTest::addColumn<QList<ListedDisplay>>("displays");
        QTest::addColumn<QStringList>("names");
        const QString model = QStringLiteral("MetaVirtualMonitor");
        QTest::newRow("side by side, listed right first")
            << QList<ListedDisplay>{display(2, model, {1920, 0}), display(1, model, {0, 0})}
            << QStringList{model + " (right)", model + " (left)"};
        QTest::newRow("stacked") << QList<ListedDisplay>{display(1, model, {0, 0}),
                                                         display(2, model, {0, 1080})}
                                 << QStringList{model + " (top)", model + " (bottom)"};
        QTest::newRow("three alike")
            << QList<ListedDisplay>{display(1, model, {0, 0}), display(2, model, {1920, 0}),
                                    display(3, model, {3840, 0})}
            << QStringList{model + " (at 0,0)", model + " (at 1920,0)", model + " (at 3840,0)"};
        QTest::newRow("names of their own stay")
            << QList<ListedDisplay>{display(1, "DELL U2720Q", {0, 0}), display(2, model, {1920, 0})}
            << QStringList{"DELL U2720Q", model};
        QTest::newRow("two alike beside another")
            << QList<ListedDisplay>{display(1, "Built-in", {0, 0}), display(2, model, {1920, 0}),
                                    display(3, model, {3840, 0})}
            << QStringList{"Built-in", model + " (left)", model + " (right)"};
    }

    void alikeDisplays()
    {
        QFETCH(QList<ListedDisplay>, displays);
        QFETCH(QStringList, names);
        distinguishAlikeDisplays(displays);
        QCOMPARE(namesOf(displays), names);
        // The same setup, listed in another order, names each monitor the same.
        std::reverse(displays.begin(), displays.end());
        for (ListedDisplay &d : displays)
            d.name = d.name.section(QStringLiteral(" ("), 0, 0);
        distinguishAlikeDisplays(displays);
        std::reverse(displays.begin(), displays.end());
        QCOMPARE(namesOf(displays), names);
    }
};

QTEST_MAIN(TestDisplayListing)
#include "tst_display_listing.moc"
