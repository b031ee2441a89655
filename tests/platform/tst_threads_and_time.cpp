// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "support/manual_scheduler.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace orvendel;

class TestThreadsAndTime : public QObject
{
    Q_OBJECT

private slots:
    void serialQueueRunsInOrderOnItsNamedThread()
    {
        QList<int> order;
        QMutex mutex;
        QString threadName;
        bool onQueue = false;
        {
            // The queue's name is expected to become its worker thread's objectName, and the sync
            // block checks this.
            SerialQueue queue(QStringLiteral("tarnwick.capture.3"));
            for (int i = 0; i < 200; ++i) {
                queue.async([&, i] {
                    // Every 37th task sleeps for 200 µs. Tasks that ran at the same time or out of
                    // turn would then likely land out of order in the list.
                    if (i % 37 == 0)
                        QThread::usleep(200);
                    QMutexLocker lock(&mutex);
                    order.append(i);
                });
            }
            // The block reads the thread name and isCurrent from inside the queue. From the test's
            // own thread, isCurrent must be false.
            queue.sync([&] {
                threadName = QThread::currentThread()->objectName();
                onQueue = queue.isCurrent();
            });
            QVERIFY(!queue.isCurrent());
        }
        // These checks run after the queue's scope has closed, by which point all 200 tasks are
        // expected to have run.
        QCOMPARE(order.size(), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(order.at(i), i);
        QCOMPARE(threadName, QStringLiteral("tarnwick.capture.3"));
        QVERIFY(onQueue);
    }

    void serialQueueFinishesQueuedWorkBeforeDestruction()
    {
        int ran = 0;
        {
            SerialQueue queue(QStringLiteral("q"), SerialQueue::Priority::Low);
            for (int i = 0; i < 10; ++i)
                queue.async([&] {
                    QThread::usleep(100);
                    ++ran;
                });
        }
        // ran is updated without a lock because the ten tasks run one after another on the queue's
        // single thread. The count of 10 shows that the destructor waited for queued work.
        QCOMPARE(ran, 10);
    }

    void mainQueueNeverRunsInline()
    {
        bool ran = false;
        // onMainQueue only posts the call, so ran is still false here. QTRY_VERIFY then spins the
        // event loop until the call runs.
        onMainQueue([&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void mainQueueFromAnotherThreadLandsOnMain()
    {
        QThread *landed = nullptr;
        SerialQueue queue(QStringLiteral("worker"));
        // The call is posted from the worker thread but must run on the application's thread.
        queue.async([&] { onMainQueue([&] { landed = QThread::currentThread(); }); });
        QTRY_VERIFY(landed);
        QCOMPARE(landed, QCoreApplication::instance()->thread());
    }

    void weakCallsDoNothingOnceTargetIsGone()
    {
        auto *target = new QObject;
        int calls = 0;
        // The callback receives the target as its first argument. After the target is deleted,
        // calls to it do nothing.
        auto cb = weakCallback(target, [&](QObject *, int n) { calls += n; });
        cb(2);
        QCOMPARE(calls, 2);
        bool queued = false;
        // This call is queued while the target lives, but the target is deleted before the event
        // loop can run it, so it must be dropped.
        onMainQueue(target, [&] { queued = true; });
        delete target;
        cb(5);
        QCOMPARE(calls, 2);
        QTest::qWait(20);
        QVERIFY(!queued);
    }

    void manualSchedulerRunsDueTasksInTimeOrder()
    {
        ManualScheduler scheduler;
        QStringList log;
        auto ticker = scheduler.repeating(
            1000, [&] { log << QStringLiteral("tick@%1").arg(scheduler.now()); });
        scheduler.delayed(1500, [&] { log << QStringLiteral("once@%1").arg(scheduler.now()); });
        scheduler.advance(999);
        QVERIFY(log.isEmpty());
        scheduler.advance(1);
        QCOMPARE(log, QStringList{"tick@1000"});
        // Advancing from 1000 to 2500 runs due tasks in time order: the one-shot at 1500, then the
        // tick at 2000.
        scheduler.advance(1500);
        QCOMPARE(log, (QStringList{"tick@1000", "once@1500", "tick@2000"}));
        ticker->cancel();
        QVERIFY(!ticker->isActive());
        scheduler.advance(5000);
        QCOMPARE(log.size(), 3);
        // Nothing is left active, because the ticker was cancelled and the one-shot has already
        // fired.
        QCOMPARE(scheduler.activeCount(), 0);
    }

    void manualSchedulerTaskMayScheduleAndCancel()
    {
        ManualScheduler scheduler;
        QStringList log;
        std::shared_ptr<ScheduledTask> later;
        std::shared_ptr<ScheduledTask> ticker;
        // Ticks fall at 100 and 200. The second tick cancels the ticker and schedules a task for
        // 250, which runs within the same advance. There is no tick at 300.
        ticker = scheduler.repeating(100, [&] {
            log << QStringLiteral("tick");
            if (log.size() == 2) {
                ticker->cancel();
                later = scheduler.delayed(50, [&] { log << QStringLiteral("later"); });
            }
        });
        scheduler.advance(1000);
        QCOMPARE(log, (QStringList{"tick", "tick", "later"}));
    }

    void qtSchedulerFiresAndCancels()
    {
        // QtScheduler uses real timers driven by the event loop, which QTRY_VERIFY and qWait keep
        // running.
        QtScheduler scheduler;
        int ticks = 0;
        auto task = scheduler.repeating(10, [&] { ++ticks; });
        QTRY_VERIFY(ticks >= 2);
        task->cancel();
        const int seen = ticks;
        QTest::qWait(50);
        QCOMPARE(ticks, seen);
        bool once = false;
        auto delayed = scheduler.delayed(10, [&] { once = true; });
        // Cancelled well before its 10 ms delay, so the 40 ms wait shows that it never fires.
        delayed->cancel();
        QTest::qWait(40);
        QVERIFY(!once);
    }
};

QTEST_GUILESS_MAIN(TestThreadsAndTime)
#include "tst_threads_and_time.moc"
