// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/channel_level.h"

#include <QTest>

#include <limits>

using namespace orvendel;

class TestChannelLevel : public QObject
{
    Q_OBJECT

private slots:
    // Each row pins the range to -60..0. Values inside pass through unchanged, and the two ends
    // stay as they are. Anything outside is pulled to the nearer end. Both infinities and NaN go
    // to the floor of -60, so +inf lands at -60, not 0. The largest finite float still goes to 0.
    void clamped_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("expected");
        QTest::newRow("inside") << -12.5f << -12.5f;
        QTest::newRow("ceiling") << 0.0f << 0.0f;
        QTest::newRow("floor") << -60.0f << -60.0f;
        QTest::newRow("above 0") << 3.2f << 0.0f;
        QTest::newRow("below -60") << -120.0f << -60.0f;
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << -60.0f;
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << -60.0f;
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << -60.0f;
        QTest::newRow("max float") << std::numeric_limits<float>::max() << 0.0f;
        QTest::newRow("lowest float") << std::numeric_limits<float>::lowest() << -60.0f;
    }
    void clamped()
    {
        QFETCH(float, input);
        QFETCH(float, expected);
        // Each row checks one input on its own, and nothing carries over between rows.
        QCOMPARE(ChannelLevel::clamped(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestChannelLevel)
#include "tst_channel_level.moc"
