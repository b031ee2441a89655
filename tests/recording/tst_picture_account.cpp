// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Counting a file's pictures and watching whether it keeps up, from plain
// sequences of pictures: new ones, repeats and drops at 30 fps.
#include "recording/picture_account.h"

#include <QTest>

using namespace orvendel;

Q_DECLARE_METATYPE(orvendel::PictureAccount::Change)

namespace {

constexpr qint64 frame = 33'333'333;

// A file's pictures as a string, one letter each at 30 fps: 'n' a new
// picture, 'r' a repeat of the one before, 'h' a repeat held as a longer
// showing of the one before, 'd' a picture dropped at that time (none
// written). Returns every change of the verdict, with the index
// of the letter that caused it.
struct Run
{
    QList<QPair<int, PictureAccount::Change>> changes;
};

Run play(PictureAccount &account, const QString &pictures)
{
    Run run;
    qint64 view = 0;
    for (int i = 0; i < pictures.size(); ++i) {
        std::optional<PictureAccount::Change> change;
        if (pictures[i] == QLatin1Char('d')) {
            change = account.dropped(view * frame, 1);
        } else {
            const bool held = pictures[i] == QLatin1Char('h');
            change = account.picture(view * frame, held || pictures[i] == QLatin1Char('r'), held);
            ++view;
        }
        if (change)
            run.changes.append({i, *change});
    }
    return run;
}

QString repeatEvery(int every, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += (i % every == every - 1) ? QLatin1Char('r') : QLatin1Char('n');
    return s;
}

} // namespace

class TestPictureAccount : public QObject
{
    Q_OBJECT

private slots:
    // What the file's summary says, from its pictures and its length.
    void summary_data()
    {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("repeated");
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<qint64>("gapMs");
        QTest::addColumn<qint64>("held");

        const QString second = QString(30, QLatin1Char('n'));
        QTest::newRow("a whole second")
            << second << qint64(1'000'000'000) << qint64(30) << qint64(30) << qint64(0) << qint64(0)
            << qint64(33) << qint64(0);
        // The source fell behind and its last pictures never came: the
        // length is the take's, the pictures stop at a third of it.
        QTest::newRow("pictures stop early")
            << second << qint64(3'000'000'000) << qint64(90) << qint64(30) << qint64(0) << qint64(0)
            << qint64(2000) << qint64(0);
        QTest::newRow("three repeats in a row")
            << QStringLiteral("nnnnrrrnnn") << qint64(10 * frame) << qint64(10) << qint64(10)
            << qint64(3) << qint64(0) << qint64(133) << qint64(0);
        QTest::newRow("a drop") << QStringLiteral("nnndnnn") << qint64(6 * frame) << qint64(6)
                                << qint64(6) << qint64(0) << qint64(1) << qint64(33) << qint64(0);
        // The first picture of a file is new to it even when the source
        // had just repeated it.
        QTest::newRow("starts on a repeat")
            << QStringLiteral("rnn") << qint64(3 * frame) << qint64(3) << qint64(3) << qint64(0)
            << qint64(0) << qint64(33) << qint64(0);
        // Held repeats are no pictures of the file, but count as repeats
        // and fill its length.
        QTest::newRow("held while behind")
            << QStringLiteral("nnhhhnrn") << qint64(8 * frame) << qint64(8) << qint64(5)
            << qint64(4) << qint64(0) << qint64(133) << qint64(3);
        // The stop comes up to a picture after the last one's end: the
        // newest picture waits in the constant-rate stage for the next.
        QTest::newRow("stopped a picture after the last")
            << second << qint64(31 * frame) << qint64(31) << qint64(30) << qint64(0) << qint64(0)
            << qint64(33) << qint64(0);
        QTest::newRow("nothing") << QString() << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                 << qint64(0) << qint64(0) << qint64(0);
        // A length shorter than the pictures (a file that ended on its
        // own) counts to its last picture's end.
        QTest::newRow("length from the pictures")
            << second << qint64(0) << qint64(30) << qint64(30) << qint64(0) << qint64(0)
            << qint64(33) << qint64(0);
    }
    void summary()
    {
        QFETCH(QString, pictures);
        QFETCH(qint64, length);
        PictureAccount account;
        play(account, pictures);
        const FileSummary s = account.summary(length);
        QTEST(s.framesExpected, "expected");
        QTEST(s.framesWritten, "written");
        QTEST(s.framesRepeated, "repeated");
        QTEST(s.framesDropped, "dropped");
        QTEST(s.longestGapMs, "gapMs");
        QTEST(s.framesHeld, "held");
    }

    // The live verdict: when a file starts losing frames and when it keeps
    // up again.
    void watch_data()
    {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<QList<int>>("changesAt"); // letter indexes
        QTest::addColumn<QList<bool>>("losing");

        const QString clean = QString(300, QLatin1Char('n'));
        QTest::newRow("ten clean seconds") << clean << QList<int>{} << QList<bool>{};
        // One late picture every second: 3%, a hiccup, not a stutter.
        QTest::newRow("one in thirty repeated")
            << repeatEvery(30, 300) << QList<int>{} << QList<bool>{};
        // One in eight repeated: over the threshold once the window has
        // enough pictures (two thirds of three seconds, 60 pictures).
        QTest::newRow("one in eight repeated")
            << repeatEvery(8, 300) << QList<int>{59} << QList<bool>{true};
        // A second of repeats in the middle of clean seconds: it starts
        // losing, then keeps up again once the bad second is out of the
        // window and the rest is under 2%.
        QTest::newRow("a bad second")
            << (QString(90, QLatin1Char('n')) + QString(30, QLatin1Char('r')) +
                QString(150, QLatin1Char('n')))
            << QList<int>{99, 210} << QList<bool>{true, false};
        // Drops count like repeats: eleven blocks of three pictures and a
        // drop bring the window over the line.
        QTest::newRow("dropping every fourth")
            << QString(120, QLatin1Char('n')) + QStringLiteral("nnnd").repeated(30)
            << QList<int>{163} << QList<bool>{true};
        // Between the two thresholds: no flapping either way.
        QTest::newRow("five in a hundred")
            << (QString(90, QLatin1Char('r')).replace(0, 90, repeatEvery(8, 90)) +
                repeatEvery(20, 300))
            << QList<int>{59} << QList<bool>{true};
    }
    void watch()
    {
        QFETCH(QString, pictures);
        QFETCH(QList<int>, changesAt);
        QFETCH(QList<bool>, losing);
        PictureAccount account;
        const Run run = play(account, pictures);
        QList<int> at;
        QList<bool> verdicts;
        for (const auto &[index, change] : run.changes) {
            at.append(index);
            verdicts.append(change.losing);
        }
        QCOMPARE(verdicts, losing);
        // Within a few pictures of where the share crosses the line.
        QCOMPARE(at.size(), changesAt.size());
        for (int i = 0; i < at.size(); ++i)
            QVERIFY2(qAbs(at[i] - changesAt[i]) <= 8,
                     qPrintable(QStringLiteral("change %1 at %2, expected about %3")
                                    .arg(i)
                                    .arg(at[i])
                                    .arg(changesAt[i])));
    }

    // Keeping up again tells how many pictures were lost while losing and
    // for how long.
    void keepingUpTellsTheEpisode()
    {
        PictureAccount account;
        const Run run =
            play(account, QString(90, QLatin1Char('n')) + QString(30, QLatin1Char('r')) +
                              QString(150, QLatin1Char('n')));
        QCOMPARE(run.changes.size(), 2);
        const PictureAccount::Change &back = run.changes[1].second;
        QCOMPARE(back.losing, false);
        QCOMPARE(back.lost, qint64(30));
        QVERIFY(back.durationNs > 2 * 1'000'000'000LL && back.durationNs < 5 * 1'000'000'000LL);
        QVERIFY(run.changes[0].second.percent > 10);
    }

    // A 15 fps camera in a 30 fps file repeats every other picture by
    // design: that is no loss, neither live nor in the summary. What it
    // loses beyond that still counts.
    void slowerSourceRepeatsAreNoLoss()
    {
        PictureAccount steady;
        steady.setSourceRate(15, 1);
        const QString alternate = repeatEvery(2, 300);
        QVERIFY(play(steady, alternate).changes.isEmpty());
        FileSummary s = steady.summary(300 * frame);
        QCOMPARE(s.framesRepeated, qint64(150));
        QCOMPARE(s.framesRepeatedBySource, qint64(150));
        QCOMPARE(s.sourceFps, 15.0);
        QVERIFY(fileKeptUp(s, false));

        PictureAccount stalling;
        stalling.setSourceRate(15, 1);
        const Run run =
            play(stalling, alternate.left(90) + QString(30, QLatin1Char('r')) + alternate.mid(120));
        QCOMPARE(run.changes.size(), 2);
        QVERIFY(run.changes[0].second.losing);
        // 30 repeats where 15 were due (give or take the window's edges).
        const qint64 lost = run.changes[1].second.lost;
        QVERIFY2(lost >= 12 && lost <= 18, QByteArray::number(lost));
        s = stalling.summary(300 * frame);
        QCOMPARE(s.framesLost(), qint64(15));
    }

    void describe_data()
    {
        QTest::addColumn<PictureAccount::Change>("change");
        QTest::addColumn<QString>("text");
        QTest::newRow("losing") << PictureAccount::Change{true, 14, 0, 0}
                                << "Losing frames: 14% of pictures repeated or dropped in the "
                                   "last 3 seconds";
        QTest::newRow("back") << PictureAccount::Change{false, 1, 42, 6'400'000'000}
                              << "Keeping up again: 42 pictures lost in 6 seconds";
        QTest::newRow("one, briefly") << PictureAccount::Change{false, 0, 1, 200'000'000}
                                      << "Keeping up again: 1 picture lost in 1 second";
    }
    void describe()
    {
        QFETCH(PictureAccount::Change, change);
        QTEST(PictureAccount::describe(change), "text");
    }
};

QTEST_APPLESS_MAIN(TestPictureAccount)
#include "tst_picture_account.moc"
