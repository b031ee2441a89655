// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A process killed in the middle of a take leaves movies that play from the
// start to within two seconds of the kill, without any repair.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts a recorder child process, waits for it to report that it is recording, lets it record for
// three seconds and then kills it with SIGKILL. Each .mov file left behind must then decode with
// no errors, and its duration must lie between the time since "recording" minus two seconds and
// the time since "started".
class TestCrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedTakeLeavesPlayableFiles()
    {
        // The child needs an X display; when none is set, this falls back to display :99.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("DISPLAY", ":99");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ORVENDEL_BINARY_DIR "/tests/recorder_crash_child"),
                    {dir.path()});
        QVERIFY(child.waitForStarted());
        QElapsedTimer sinceStarted, sinceRecording;
        QByteArray output;
        // Polls the child's output in 20 ms slices and accumulates it, because one readAll may
        // return only part of a word. The first "started" starts the upper-bound clock once. The
        // wait ends on "recording" or on the child exiting, and gives up after 60 s.
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(20);
                output += child.readAll();
                if (output.contains("started") && !sinceStarted.isValid())
                    sinceStarted.start();
                return output.contains("recording") || child.state() == QProcess::NotRunning;
            },
            60000));
        // The wait also ends when the child exits, so its state tells the two cases apart: a child
        // that is no longer running never got killed mid-take.
        QVERIFY2(child.state() == QProcess::Running, "the recording child ended by itself");
        sinceRecording.start();
        QTest::qWait(3000);
        // Every file started between these two moments.
        const double sinceLastStart = sinceRecording.elapsed() / 1000.0;
        const double sinceRequest = sinceStarted.elapsed() / 1000.0;
        child.kill(); // SIGKILL: no chance to finish anything
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QStringList files =
            QDir(dir.path()).entryList({QStringLiteral("*.mov")}, QDir::Files);
        // No .mov at all fails here; the joined list is empty in that message.
        QVERIFY2(!files.isEmpty(), qPrintable(files.join(' ')));
        for (const QString &name : files) {
            const QString path = QDir(dir.path()).filePath(name);
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                          QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
            // ffmpeg decodes the whole file into the null muxer. Any message at error level fails
            // the check, even when the exit code is 0.
            QVERIFY(ffmpeg.waitForFinished(60000));
            const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
            QVERIFY2(ffmpeg.exitCode() == 0 && errors.isEmpty(), qPrintable(name + ": " + errors));

            QProcess ffprobe;
            ffprobe.start(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                           QStringLiteral("-of"), QStringLiteral("json"), path});
            QVERIFY(ffprobe.waitForFinished(30000));
            const double duration =
                QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
                    .object()[QStringLiteral("format")][QStringLiteral("duration")]
                    .toString()
                    .toDouble();
            qInfo().noquote() << name << "plays" << duration << "s; killed" << sinceLastStart
                              << "s after the last file started," << sinceRequest
                              << "s after the files were asked for";
            QVERIFY2(duration >= sinceLastStart - 2.0,
                     qPrintable(QStringLiteral("%1: %2 s of at least %3 s")
                                    .arg(name)
                                    .arg(duration)
                                    .arg(sinceLastStart)));
            // A file cannot hold more time than has passed since the files were asked for.
            QVERIFY(duration <= sinceRequest);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crash_safety.moc"
