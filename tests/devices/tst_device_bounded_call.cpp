// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/bounded_call.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>

using namespace orvendel;
using namespace std::chrono_literals;

class TestDeviceBoundedCall : public QObject
{
    Q_OBJECT

private slots:
    void quickWorkAnswers()
    {
        QCOMPARE(callBounded<int>([] { return 42; }, 1000ms), std::optional<int>(42));
    }

    void slowWorkIsGivenUpOnInTime()
    {
        std::atomic<bool> release{false};
        QElapsedTimer timer;
        timer.start();
        auto run = BoundedRun<int>::start([&release] {
            while (!release)
                std::this_thread::sleep_for(5ms);
            return 7;
        });
        QCOMPARE(run->wait(100ms), std::nullopt);
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(!run->finished());

        // The work finishes on its own; a later wait gets its result.
        release = true;
        QCOMPARE(run->wait(5000ms), std::optional<int>(7));
        QVERIFY(run->finished());
        QVERIFY(run->finishedAt() >= run->startedAt());
    }

    void workOutlivesAWaiterThatLeft()
    {
        std::atomic<bool> done{false};
        {
            auto run = BoundedRun<int>::start([&done] {
                std::this_thread::sleep_for(50ms);
                done = true;
                return 1;
            });
            QCOMPARE(run->wait(1ms), std::nullopt);
        } // the waiter drops its reference while the work still runs
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 5000));
    }
};

QTEST_GUILESS_MAIN(TestDeviceBoundedCall)
#include "tst_device_bounded_call.moc"
