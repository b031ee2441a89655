// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whether a file kept up: the one verdict the log, the card, the command
// line's exit status and the take's end go by, at its edges.
#include "recording/file_summary.h"

#include <QTest>

#include <optional>

using namespace orvendel;

Q_DECLARE_METATYPE(std::optional<orvendel::FileSummary>)

namespace {

// A file of so many pictures expected, written and repeated (or dropped).
std::optional<FileSummary> file(qint64 expected, qint64 written, qint64 repeated,
                                qint64 dropped = 0)
{
    return FileSummary{expected, written, repeated, dropped, 33, QString()};
}

// The same, from a camera slower than the file: the repeats its rate calls
// for are counted apart.
std::optional<FileSummary> slowerCamera(qint64 expected, qint64 written, qint64 repeated,
                                        qint64 repeatedBySource, double fps)
{
    FileSummary summary{expected, written, repeated, 0, 66, QString()};
    summary.framesRepeatedBySource = repeatedBySource;
    summary.sourceFps = fps;
    return summary;
}

} // namespace

class TestFileKeptUp : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<std::optional<FileSummary>>("summary");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("keptUp");

        // Repeats over a whole file of 300 pictures: fewer than six, or
        // under one in fifty, are what any source does now and then.
        QTest::newRow("0 repeats in 300") << file(300, 300, 0) << false << true;
        QTest::newRow("2 repeats in 300") << file(300, 300, 2) << false << true;
        QTest::newRow("3 repeats in 300") << file(300, 300, 3) << false << true;
        QTest::newRow("5 repeats in 300") << file(300, 300, 5) << false << true;
        QTest::newRow("6 repeats in 300") << file(300, 300, 6) << false << false;
        QTest::newRow("7 repeats in 300") << file(300, 300, 7) << false << false;
        QTest::newRow("6 repeats in 301") << file(301, 301, 6) << false << true;
        QTest::newRow("3 repeats and 3 drops in 300") << file(300, 300, 3, 3) << false << false;
        QTest::newRow("6 repeats in a short file of 90") << file(90, 90, 6) << false << false;
        // A 15 fps camera repeats every other picture by design; only the
        // repeats beyond those count.
        QTest::newRow("a slower camera's own repeats")
            << slowerCamera(300, 300, 150, 150, 15) << false << true;
        QTest::newRow("a slower camera, 5 repeats beyond its own")
            << slowerCamera(300, 300, 155, 150, 15) << false << true;
        QTest::newRow("a slower camera, 6 repeats beyond its own")
            << slowerCamera(300, 300, 156, 150, 15) << false << false;
        // The constant-rate stage hands a picture on when the next one
        // comes: one is pending at the stop (one of each repeat pair too with
        // a 15 fps camera), and a file that ends that short kept up.
        QTest::newRow("one pending at the end") << file(301, 300, 0) << false << true;
        QTest::newRow("two missing at the end") << file(302, 300, 0) << false << false;
        QTest::newRow("a slower camera, two pending at the end")
            << slowerCamera(302, 300, 150, 150, 15) << false << true;
        QTest::newRow("a slower camera, three missing at the end")
            << slowerCamera(303, 300, 150, 150, 15) << false << false;
        // A warning while recording stands, whatever the counts say.
        QTest::newRow("warned, counts clean") << file(300, 300, 0) << true << false;
        QTest::newRow("warned, no counts") << std::optional<FileSummary>() << true << false;
        QTest::newRow("no counts") << std::optional<FileSummary>() << false << true;
        QTest::newRow("nothing counted") << file(0, 0, 0) << false << true;
    }
    void verdict()
    {
        QFETCH(std::optional<FileSummary>, summary);
        QFETCH(bool, warned);
        QFETCH(bool, keptUp);
        QCOMPARE(fileKeptUp(summary, warned), keptUp);
    }
};

QTEST_GUILESS_MAIN(TestFileKeptUp)
#include "tst_file_kept_up.moc"
