// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The branch's timers on the pipeline clock (here the system clock): each
// fires once, on the clock's thread, unless taken back first; arming one that
// is armed changes nothing, and one taken back can be armed again.
#include "media/gst_handles.h"
#include "recording/clock_timer.h"

#include <QTest>

#include <atomic>
#include <memory>

using namespace orvendel;

class TestClockTimer : public QObject
{
    Q_OBJECT

private:
    GstHandle<GstClock> m_clock;

    GstClockTime in(GstClockTime delay) const { return gst_clock_get_time(m_clock.get()) + delay; }

private slots:
    void initTestCase()
    {
        ensureGstreamer();
        m_clock.reset(gst_system_clock_obtain());
        QVERIFY(m_clock);
    }

    void firesOnceAndKeepsItsFirstArming()
    {
        auto first = std::make_shared<std::atomic<int>>(0);
        auto second = std::make_shared<std::atomic<int>>(0);
        ClockTimer timer;
        timer.arm(m_clock.get(), in(20 * GST_MSECOND), [first] { ++*first; });
        // Already armed: this one is ignored.
        timer.arm(m_clock.get(), in(10 * GST_MSECOND), [second] { ++*second; });
        QVERIFY(timer.armed());
        QTRY_COMPARE(first->load(), 1);
        QTest::qWait(50);
        QCOMPARE(first->load(), 1);
        QCOMPARE(second->load(), 0);
        // Fired, but armed until taken back.
        QVERIFY(timer.armed());
    }

    void takenBackNeverFiresAndCanBeArmedAgain()
    {
        auto fired = std::make_shared<std::atomic<int>>(0);
        ClockTimer timer;
        timer.arm(m_clock.get(), in(30 * GST_MSECOND), [fired] { ++*fired; });
        timer.cancel();
        QVERIFY(!timer.armed());
        QTest::qWait(80);
        QCOMPARE(fired->load(), 0);

        timer.arm(m_clock.get(), in(10 * GST_MSECOND), [fired] { *fired += 10; });
        QTRY_COMPARE(fired->load(), 10);
    }

    // The timer's owner may go before it fires: the function is the clock's
    // to keep until then, and it does not fire after.
    void goesWithItsOwner()
    {
        auto fired = std::make_shared<std::atomic<int>>(0);
        {
            ClockTimer timer;
            timer.arm(m_clock.get(), in(30 * GST_MSECOND), [fired] { ++*fired; });
        }
        QTest::qWait(80);
        QCOMPARE(fired->load(), 0);
        QTRY_COMPARE(fired.use_count(), long(1));
    }
};

QTEST_GUILESS_MAIN(TestClockTimer)
#include "tst_clock_timer.moc"
