// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Qt's name filters as the desktop file chooser's filters: the name shown in
// the chooser and the glob patterns it matches.
#include "platform/portal_file_chooser.h"

#include <QTest>

using namespace orvendel;

// The cases are data-driven: each row of nameFilterBecomesAPortalFilter_data gives a Qt name
// filter and the chooser name and patterns expected from it.
class TestPortalFileFilter : public QObject
{
    Q_OBJECT

private slots:
    void nameFilterBecomesAPortalFilter_data()
    {
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("one pattern") << "PNG images (*.png)"
                                     << "PNG images" << QStringList{"*.png"};
        QTest::newRow("two patterns") << "Scene files (*.json *.JSON)"
                                      << "Scene files" << QStringList{"*.json", "*.JSON"};
        // Parentheses inside the name stay in the name: "Logos (transparent) (*.png)" is expected
        // to give the name "Logos (transparent)" and the single pattern "*.png".
        QTest::newRow("parentheses in the name") << "Logos (transparent) (*.png)"
                                                 << "Logos (transparent)" << QStringList{"*.png"};
        // With no parentheses, the whole string is expected as the name, and it is split at spaces
        // into the patterns.
        QTest::newRow("bare patterns") << "*.png *.PNG"
                                       << "*.png *.PNG" << QStringList{"*.png", "*.PNG"};
        // With nothing before the parentheses, the pattern text itself is expected as the name.
        QTest::newRow("no name") << "(*.png)"
                                 << "*.png" << QStringList{"*.png"};
    }

    void nameFilterBecomesAPortalFilter()
    {
        QFETCH(QString, nameFilter);
        QFETCH(QString, name);
        QFETCH(QStringList, patterns);
        const PortalFileFilter filter = portalFileFilter(nameFilter);
        QCOMPARE(filter.name, name);
        // QStringList comparison is ordered, so patterns must also come back in the order they
        // were written.
        QCOMPARE(filter.patterns, patterns);
    }
};

QTEST_GUILESS_MAIN(TestPortalFileFilter)

#include "tst_portal_file_filter.moc"
