// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which take folders count as cut short, and what finishing one that cannot
// be finished leaves behind: the file as it was, named, and a complete log
// and manifest.
#include "media/interrupted_movie.h"
#include "studio/interrupted_takes.h"
#include "support/interrupted_take_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace orvendel;

using namespace take_fixture;

// Tests for TakeRecovery. Each test builds its own takes under a fresh QTemporaryDir, so no folder
// from one test reaches another's find call.
class TestTakeRecovery : public QObject
{
    Q_OBJECT

private slots:
    // Seven takes are made, differing in how the log ends and in what the movie holds. find must
    // list only the three whose log ends on a recording line or is empty. A take whose log ends on
    // a closing line is skipped whatever its movie is. The take made with the last argument true
    // must be left out too.
    void findsOnlyTakesCutShort()
    {
        QTemporaryDir root;
        makeTake(root.path(), "ended", "All perspective files saved.", fragmentedMovie);
        makeTake(root.path(), "ended with warnings", "Take ended with warnings/errors.",
                 regularMovie);
        makeTake(root.path(), "finished before",
                 "Take was interrupted at 2024-05-01T14:03:30Z; files finished on "
                 "2024-05-02T08:00:00Z.",
                 regularMovie);
        makeTake(root.path(), "cut short", "Host: Recording", fragmentedMovie);
        makeTake(root.path(), "cut short, files whole", "Host: Recording", regularMovie);
        makeTake(root.path(), "cut short, no index", "", cutOffMovie);
        makeTake(root.path(), "perhaps still recording", "Host: Recording", fragmentedMovie, true);
        // A folder holding nothing but a log header, not built by makeTake, must not be listed.
        write(root.filePath("not a take/RecordingLog.txt"), "Orvendel 2.4.1 recording log\n");

        // The comparison below expects this exact order. Each take's unfinished movie names are
        // joined by commas, and the list is empty when every file is whole.
        const QList<InterruptedTake> takes =
            TakeRecovery::find(root.path(), QDateTime::currentDateTimeUtc());
        QStringList names;
        for (const InterruptedTake &take : takes)
            names << QFileInfo(take.folder).fileName() + ": " + take.unfinishedMovies.join(',');
        // The take with a regularMovie is still listed with no unfinished movies, because the log,
        // not the file, decides that a take was cut short.
        QCOMPARE(names, (QStringList{"cut short: Host.mov",
                                     "cut short, files whole: ", "cut short, no index: Host.mov"}));
        // The first take's interruption time must lie at least 59 seconds before now, so it cannot
        // just be the moment find was called.
        QVERIFY(takes.constFirst().interruptedAt.secsTo(QDateTime::currentDateTimeUtc()) >= 59);
        // describe starts with the take's folder name, followed by the interruption in brackets.
        QVERIFY(TakeRecovery::describe(takes).startsWith("cut short (cut short at "));
    }

    // The log's last lines as takes before and after errors were told in
    // GStreamer's words left them: an error line never ends a take, the
    // closing line after it does, whichever way the error was written.
    void errorLinesOldAndNew_data()
    {
        // lines are the log's last lines after the take's start; cutShort says whether find must
        // list the take.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("cutShort");
        // Old messages carry the error domain and code in quoted form. New ones put the text first
        // and the details in brackets after it.
        const QString oldFormatChange =
            "Host: Capture ended: Error Domain=GStreamerErrorDomain Code=-11806 \"The source "
            "changed its format during the recording.\" [sessionConfigurationChanged: a "
            "source/destination connection changed]";
        const QString oldElementError = "Host: Camera error: Error Domain=gst-resource-error-quark "
                                        "Code=9 \"Could not read from resource.\" (camera-1)";
        const QString newFormatChange = "Host: Capture ended: The source changed its format "
                                        "during the recording. The file was ended cleanly at "
                                        "the change.";
        const QString newElementError =
            "Host: Camera error: Could not read from resource. [element camera-1, "
            "gst-resource-error-quark code 9 (read); debug: gstv4l2src.c(1): f (): "
            "/GstPipeline:capture-0/GstV4l2Src:camera-1: system error: No such device]";
        const QString ended = "Take ended with warnings/errors.";
        // Any single error line, in either form, left as the last line keeps the take cut short.
        QTest::newRow("old format change, last") << QStringList{oldFormatChange} << true;
        QTest::newRow("old element error, last") << QStringList{oldElementError} << true;
        // Messages were written as they came: one with a line break left
        // a line without a time stamp.
        QTest::newRow("old error over two lines, last")
            << QStringList{"Host: Camera error: Error Domain=gst-resource-error-quark Code=9 "
                           "\"Could not read\nfrom resource.\" (camera-1)"}
            << true;
        QTest::newRow("new format change, last") << QStringList{newFormatChange} << true;
        QTest::newRow("new element error, last") << QStringList{newElementError} << true;
        // Errors, then a failure line, then the closing line: the closing line ends the take, so
        // find lists nothing.
        QTest::newRow("old errors, then ended")
            << QStringList{oldElementError, oldFormatChange, "Host: Failed: It broke.", ended}
            << false;
        QTest::newRow("new errors, then ended")
            << QStringList{newElementError, newFormatChange, "Host: Failed: It broke.", ended}
            << false;
    }
    void errorLinesOldAndNew()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, cutShort);
        QTemporaryDir root;
        // Joining with a newline plus a time stamp starts every line after the first with its own
        // stamp. The break inside the two-line message stays unstamped, as the old writer left it.
        makeTake(root.path(), "take", lines.join("\n2024-05-01T14:03:31Z "), regularMovie);
        // A single take folder, so find returns exactly one take or none.
        QCOMPARE(TakeRecovery::find(root.path(), QDateTime::currentDateTimeUtc()).size(),
                 cutShort ? 1 : 0);
    }

    // A cut-off movie that cannot be finished is left byte for byte. No Originals folder and no
    // hidden .finishing-* work files remain. The log gains a line naming the file and a closing
    // line, and the manifest records the file and the finishing time.
    void aFileThatCannotBeFinishedIsLeftAndNamed()
    {
        QTemporaryDir root;
        const QString folder =
            makeTake(root.path(), "Orvendel_take", "Host: Recording", cutOffMovie);
        // No parent object; the spy catches the finished signal, whose first argument carries the
        // TakeRecoveryReport.
        TakeRecovery recovery(nullptr);
        QSignalSpy finished(&recovery, &TakeRecovery::finished);
        // The clock lambda pins the finishing time to one fixed instant, so the stamps in the log
        // and manifest below can be compared exactly.
        recovery.start(TakeRecovery::find(root.path(), QDateTime::currentDateTimeUtc()),
                       [] { return QDateTime(QDate(2024, 5, 2), QTime(8, 0), Qt::UTC); });
        // running is already true when start returns, so the work goes on after it; wait allows
        // ten seconds for finished.
        QVERIFY(recovery.running());
        QVERIFY(finished.wait(10000));
        const auto report = finished.at(0).at(0).value<TakeRecoveryReport>();
        // One file that could not be finished makes allFinished false, with nothing in finished
        // and one entry in notFinished.
        QVERIFY(!report.allFinished());
        QVERIFY(report.finished.isEmpty());
        QCOMPARE(report.notFinished.size(), 1);
        // Each notFinished entry is the file's path relative to the root, then a colon and the
        // reason.
        QVERIFY2(report.notFinished.at(0).startsWith("Orvendel_take/Host.mov: The recording "
                                                     "stopped before its first second"),
                 qPrintable(report.notFinished.at(0)));

        QCOMPARE(read(folder + "/Host.mov"), cutOffMovie);
        QVERIFY(!QDir(folder).exists("Originals"));
        // Hidden files must be asked for explicitly, or QDir would not list the .finishing-* files
        // at all.
        QCOMPARE(QDir(folder).entryList({".finishing-*"}, QDir::Files | QDir::Hidden).size(), 0);
        // SkipEmptyParts drops the empty piece after the final newline, so constLast is the real
        // last line.
        const QStringList log =
            QString::fromUtf8(read(folder + "/RecordingLog.txt")).split('\n', Qt::SkipEmptyParts);
        // Next to last: the per-file line, stamped with the pinned clock time and prefixed by the
        // file's base name.
        QVERIFY2(
            log.at(log.size() - 2)
                .startsWith(
                    "2024-05-02T08:00:00Z Host: Could not be finished: The recording stopped "),
            qPrintable(log.at(log.size() - 2)));
        QVERIFY(log.constLast().startsWith("2024-05-02T08:00:00Z Take was interrupted at "));
        QVERIFY(log.constLast().endsWith("; files finished on 2024-05-02T08:00:00Z."));
        // The manifest keeps its created time and gains an interrupted object listing the
        // unfinished movie names and the finishing time.
        const QJsonObject manifest = QJsonDocument::fromJson(read(folder + "/Take.json")).object();
        QCOMPARE(manifest["interrupted"]["notFinished"].toArray(), QJsonArray{"Host.mov"});
        QCOMPARE(manifest["interrupted"]["filesFinished"].toString(), "2024-05-02T08:00:00Z");
        QCOMPARE(manifest["created"].toString(), "2024-05-01T14:03:22Z");

        // Done once: the log now ends.
        QVERIFY(TakeRecovery::find(root.path(), QDateTime::currentDateTimeUtc()).isEmpty());
    }

    // Killed before the first picture reached the file: the empty file is
    // left, not counted as finished nor as lost, and the log says why.
    void anEmptyFileIsNamedInTheLog()
    {
        // An empty log and an empty movie: the take counts as cut short, yet there is nothing to
        // finish.
        QTemporaryDir root;
        const QString folder = makeTake(root.path(), "Orvendel_take", "", QByteArray());
        TakeRecovery recovery(nullptr);
        QSignalSpy finished(&recovery, &TakeRecovery::finished);
        recovery.start(TakeRecovery::find(root.path(), QDateTime::currentDateTimeUtc()),
                       [] { return QDateTime(QDate(2024, 5, 2), QTime(8, 0), Qt::UTC); });
        QVERIFY(finished.wait(10000));
        const auto report = finished.at(0).at(0).value<TakeRecoveryReport>();
        // allFinished is true, because an empty file counts neither as finished nor as not
        // finished.
        QVERIFY(report.allFinished());
        QCOMPARE(QFileInfo(folder + "/Host.mov").size(), 0);
        QVERIFY(!QDir(folder).exists("Originals"));
        const QStringList log =
            QString::fromUtf8(read(folder + "/RecordingLog.txt")).split('\n', Qt::SkipEmptyParts);
        // The per-file line says plainly that nothing was recorded and names the empty file; the
        // closing line still follows it.
        QCOMPARE(log.at(log.size() - 2),
                 "2024-05-02T08:00:00Z Host: Nothing was recorded before the interruption; "
                 "Host.mov is empty.");
        QVERIFY(log.constLast().startsWith("2024-05-02T08:00:00Z Take was interrupted at "));
    }
};

QTEST_GUILESS_MAIN(TestTakeRecovery)
#include "tst_take_recovery.moc"
