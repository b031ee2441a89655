// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Sync measured on content: a short take of test cameras recorded by the
// command line, then each file's flashes and beeps found by decoding it and
// placed on the take's timeline by its start timecode (the analysis of
// bench/sync, with looser bounds).
#include "movie_marks.h"
#include "support/scene_fixture.h"
#include "sync_figures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

QString writeScene(const QString &folder)
{
    const QJsonArray perspectives{
        scenePerspective("Host", "test:camera-1", "test:tone"),
        scenePerspective("Guest", "test:camera-2", "test:tone-2"),
        scenePerspective("Wide", "test:camera-3", ""),
        scenePerspective("", "", ""),
        scenePerspective("", "", ""),
    };
    return writeSceneFile(folder + QStringLiteral("/Sync.json"), folder, perspectives);
}

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void perspectivesLineUpOnTheirContent()
    {
        QTemporaryDir dir;
        const QString scene = writeScene(dir.path());
        QVERIFY(!scene.isEmpty());
        QProcess process;
        process.start(QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel"),
                      {"record", "--test-sources", "--scene", scene, "--seconds", "6",
                       "--destination", dir.path()});
        QVERIFY(process.waitForFinished(180000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
        const auto match =
            QRegularExpression("^Take folder: (.+)$", QRegularExpression::MultilineOption)
                .match(out);
        QVERIFY2(match.hasMatch(), qPrintable(out));
        const QDir take(match.captured(1));

        QList<MovieMarks> movies;
        for (const char *name : {"Host.mov", "Guest.mov", "Wide.mov"})
            movies.append(findMovieMarks(take.filePath(QString::fromLatin1(name))));
        const SyncFigures figures = measureSync(movies);
        SyncGoals goals;
        goals.offset = 0.020;
        goals.spread = 1.0;
        goals.drift = 0.010;
        // A loaded machine may start a file late: a few marks in common
        // are enough, but every beep must pair up.
        goals.minimumMarks = 2;
        goals.minimumPairs = 4;
        goals.minimumAudioFiles = 2;
        const QStringList missed = missedGoals(figures, goals);
        QVERIFY2(missed.isEmpty(), qPrintable(describe(figures, goals)));

        // The log ends each file with the pictures it holds and its start
        // timecode, as the file itself tells them.
        QFile log(take.filePath("RecordingLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        const QStringList views{"Host", "Guest", "Wide"};
        for (int i = 0; i < views.size(); ++i) {
            const auto line =
                QRegularExpression(QStringLiteral("^\\S+ %1: (\\d+) frames written of (\\d+) "
                                                  "expected, (\\d+) repeated, (\\d+) dropped, "
                                                  "longest gap (\\d+) ms; start timecode (\\S+)$")
                                       .arg(views[i]),
                                   QRegularExpression::MultilineOption)
                    .match(text);
            QVERIFY2(line.hasMatch(), qPrintable(text));
            QCOMPARE(line.captured(1).toLongLong(), movies[i].frames);
            QVERIFY(movies[i].timecode);
            QCOMPARE(line.captured(6), movies[i].timecode->text());
        }
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
