// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_export_estimate.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvendel;

class TestLogoExportEstimate : public QObject
{
    Q_OBJECT

private slots:
    // The estimate is elapsed × (1 − fraction) / fraction: 8 × 0.6 / 0.4 = 12 and 10 × 0.75 / 0.25
    // = 30. No estimate is given for 1% done, for half a second elapsed, for nothing done or for
    // NaN.
    void secondsLeft_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("expected"); // negative: no estimate yet
        QTest::newRow("at the pace so far") << 0.4 << 8.0 << 12.0;
        QTest::newRow("a quarter in ten seconds") << 0.25 << 10.0 << 30.0;
        QTest::newRow("done") << 1.0 << 30.0 << 0.0;
        QTest::newRow("too little done to tell") << 0.01 << 5.0 << -1.0;
        QTest::newRow("too short a time to tell") << 0.5 << 0.5 << -1.0;
        QTest::newRow("nothing done") << 0.0 << 10.0 << -1.0;
        QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN() << 10.0 << -1.0;
    }
    void secondsLeft()
    {
        QFETCH(double, fraction);
        QFETCH(double, elapsed);
        QFETCH(double, expected);
        const std::optional<double> left = logoExportSecondsLeft(fraction, elapsed);
        if (expected < 0) {
            QVERIFY(!left);
            return;
        }
        QVERIFY(left);
        QVERIFY2(std::abs(*left - expected) < 1e-9, qPrintable(QString::number(*left)));
    }

    // The percentage rounds down, so 0.999 shows 99%. Seconds round up, so 11.2 shows 12 and 0.1
    // shows 1. From 60 seconds the time shows minutes, dropping "0 s", so 125 shows "2 min 5 s"
    // and 120 shows "2 min". With no estimate only the percentage appears.
    void cardText_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("left"); // negative: not known
        QTest::addColumn<QString>("expected");
        QTest::newRow("starting") << 0.0 << -1.0 << "Adding logo… 0%";
        QTest::newRow("with time left") << 0.4 << 12.0 << "Adding logo… 40% · 12 s left";
        QTest::newRow("seconds round up") << 0.4 << 11.2 << "Adding logo… 40% · 12 s left";
        QTest::newRow("minutes") << 0.1 << 125.0 << "Adding logo… 10% · 2 min 5 s left";
        QTest::newRow("whole minutes") << 0.1 << 120.0 << "Adding logo… 10% · 2 min left";
        QTest::newRow("not 100% before the end") << 0.999 << 0.1 << "Adding logo… 99% · 1 s left";
        QTest::newRow("the end") << 1.0 << 0.0 << "Adding logo… 100% · 0 s left";
    }
    void cardText()
    {
        QFETCH(double, fraction);
        QFETCH(double, left);
        QFETCH(QString, expected);
        QCOMPARE(addingLogoText(fraction, left < 0 ? std::nullopt : std::optional(left)), expected);
    }
};

QTEST_MAIN(TestLogoExportEstimate)
#include "tst_logo_export_estimate.moc"
