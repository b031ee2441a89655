// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/logo_export_progress.h"

#include <QTest>

using namespace orvendel;

namespace {

struct Report
{
    qint64 atMs;
    double fraction;
};

} // namespace

Q_DECLARE_METATYPE(QList<Report>)

class TestLogoExportProgress : public QObject
{
    Q_OBJECT

private slots:
    // The card's text after each report of a burn-in; "-" when the card
    // stays as it is.
    void texts_data()
    {
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("the first report")
            << QList<Report>{{0, 0.25}} << QStringList{"Adding logo… 25%"};
        // Reports four times a second: the pace stays measured from the
        // first one, not from the report after the last text.
        QTest::newRow("the pace from the first report")
            << QList<Report>{{0, 0.0},     {250, 0.05}, {500, 0.1},   {750, 0.15}, {1000, 0.2},
                             {1250, 0.25}, {1500, 0.3}, {1750, 0.35}, {2000, 0.4}}
            << QStringList{"Adding logo… 0%",
                           "-",
                           "-",
                           "-",
                           "Adding logo… 20% · 4 s left",
                           "-",
                           "-",
                           "-",
                           "Adding logo… 40% · 3 s left"};
        QTest::newRow("an export that followed starts far along")
            << QList<Report>{{0, 0.875}, {1000, 0.9375}}
            << QStringList{"Adding logo… 87%", "Adding logo… 93% · 1 s left"};
        QTest::newRow("stalled: the time left grows")
            << QList<Report>{{0, 0.5}, {1000, 0.75}, {2000, 0.75}, {3000, 0.75}}
            << QStringList{"Adding logo… 50%", "Adding logo… 75% · 1 s left",
                           "Adding logo… 75% · 2 s left", "Adding logo… 75% · 3 s left"};
        QTest::newRow("the end is shown at once")
            << QList<Report>{{0, 0.5}, {1000, 0.75}, {1500, 1.0}}
            << QStringList{"Adding logo… 50%", "Adding logo… 75% · 1 s left",
                           "Adding logo… 100% · 0 s left"};
        QTest::newRow("the end within the first second: no pace yet")
            << QList<Report>{{0, 0.5}, {400, 0.75}, {600, 1.0}}
            << QStringList{"Adding logo… 50%", "-", "Adding logo… 100%"};
        QTest::newRow("a first report of the end")
            << QList<Report>{{0, 1.0}} << QStringList{"Adding logo… 100%"};
        // The second a text is kept counts from the text, not from reports
        // that changed nothing.
        QTest::newRow("the same text is not shown again")
            << QList<Report>{{0, 0.5}, {1000, 0.5}, {1100, 0.5}, {1200, 0.75}}
            << QStringList{"Adding logo… 50%", "-", "-", "Adding logo… 75% · 2 s left"};
        // A follow that could not go on is exported again from the start.
        QTest::newRow("a fraction going backwards: paced again from there")
            << QList<Report>{{0, 0.5}, {1000, 0.75}, {2000, 0.25}, {3000, 0.625}}
            << QStringList{"Adding logo… 50%", "Adding logo… 75% · 1 s left", "Adding logo… 25%",
                           "Adding logo… 62% · 1 s left"};
    }
    void texts()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(QStringList, expected);
        LogoExportProgress progress;
        QStringList shown;
        for (const Report &report : std::as_const(reports)) {
            const auto text = progress.report(report.atMs, report.fraction);
            shown << (text ? text->text : QStringLiteral("-"));
        }
        QCOMPARE(shown, expected);
    }

    // The time left goes with the text, for the status line.
    void secondsLeftGoesWithTheText()
    {
        LogoExportProgress progress;
        QCOMPARE(progress.report(0, 0.5),
                 std::optional(LogoExportProgress::Shown{"Adding logo… 50%", std::nullopt}));
        QCOMPARE(progress.report(2000, 0.75),
                 std::optional(LogoExportProgress::Shown{"Adding logo… 75% · 2 s left", 2.0}));
    }
};

QTEST_GUILESS_MAIN(TestLogoExportProgress)
#include "tst_logo_export_progress.moc"
