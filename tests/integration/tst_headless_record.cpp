// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/scene_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// Runs the built orvendel program as a child process with its test sources, and checks what it
// prints, its exit codes and the take folders it writes. writeScene makes a scene file with two
// filled perspectives; each record run prints a "Take folder:" line that takeFolder extracts, and
// checkTakeFolder then checks the folder's files and has ffmpeg decode each movie. The timed test
// also compares the counts in RecordingLog.txt with what ffprobe reads from the movies. ffmpeg and
// ffprobe must be on the PATH, and ORVENDEL_BINARY_DIR must be defined when building.
QString orvendel()
{
    // Adjacent string literals join at compile time, so the path is fixed by the build's
    // ORVENDEL_BINARY_DIR.
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

QJsonObject perspective(const QString &name, const QString &source, const QString &audio)
{
    return scenePerspective(name, source, audio);
}

QString writeScene(const QString &folder, const QString &destination)
{
    // Five perspectives, with only the first two filled: Host has camera 1 and the tone for sound,
    // Wide has camera 2 and no sound, and checkTakeFolder expects movies for just these two.
    QJsonArray perspectives{perspective("Host", "test:camera-1", "test:tone"),
                            perspective("Wide", "test:camera-2", ""), perspective("", "", ""),
                            perspective("", "", ""), perspective("", "", "")};
    // Quality 720p at 30 pictures a second; the frame counts the timed test expects rest on that
    // rate.
    QJsonObject scene{{"format", "Tarnwick.Scene"},
                      {"version", 2},
                      {"quality", "720p"},
                      {"destinationPath", destination},
                      {"perspectives", perspectives}};
    const QString path = folder + "/Two Cameras.json";
    QFile file(path);
    // Returns an empty path when the file cannot be written, and callers pass it to --scene
    // without checking it.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(scene).toJson());
    return path;
}

// Reads a movie to its end; empty when it decodes without an error.
QString decodeErrors(const QString &movie)
{
    QProcess ffmpeg;
    // "-f null -" decodes every picture and throws the result away, so only decoding problems
    // reach stderr, which "-v error" limits to errors.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    // A failing exit with nothing on stderr still counts as an error, so an empty result means the
    // decode succeeded.
    if (ffmpeg.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("ffmpeg failed") : errors;
    return errors;
}

// One stream of a movie as ffprobe reads it: its duration in seconds (-1
// when absent) and, for the picture, the pictures it decodes.
struct StreamFacts
{
    double duration = -1;
    qint64 frames = -1;
};

StreamFacts probeStream(const QString &movie, const char *stream)
{
    QProcess ffprobe;
    // -count_frames makes ffprobe decode the stream so that nb_read_frames is filled, and the
    // chosen output format prints plain key=value lines.
    ffprobe.start("ffprobe",
                  {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                   "stream=duration,nb_read_frames", "-of", "default=noprint_wrappers=1", movie});
    StreamFacts facts;
    // On a timeout or failure both fields stay -1; a movie with no sound stream also leaves the
    // audio duration at -1.
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return facts;
    for (const QString &line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
        bool ok = false;
        if (line.startsWith("duration=")) {
            // 9 is the length of "duration="; a value such as "N/A" fails to parse and gives -1.
            const double d = line.mid(9).toDouble(&ok);
            facts.duration = ok ? d : -1;
        } else if (line.startsWith("nb_read_frames=")) {
            // 15 is the length of "nb_read_frames=".
            const qint64 n = line.mid(15).toLongLong(&ok);
            facts.frames = ok ? n : -1;
        }
    }
    return facts;
}

QString takeFolder(const QString &output)
{
    // MultilineOption lets ^ and $ match at each line, so the rest of the "Take folder:" line is
    // captured wherever it appears.
    const auto match =
        QRegularExpression("^Take folder: (.+)$", QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

void checkTakeFolder(const QString &folder)
{
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    const QDir dir(folder);
    // Sorted by name, so exactly these two movies in this order are required.
    QCOMPARE(dir.entryList({"*.mov"}, QDir::Files, QDir::Name),
             (QStringList{"Host.mov", "Wide.mov"}));
    QVERIFY(QFileInfo(dir.filePath("Take.json")).isFile());
    QVERIFY(QFileInfo(dir.filePath("RecordingLog.txt")).isFile());
    for (const QString &movie : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
        const QString errors = decodeErrors(dir.filePath(movie));
        QVERIFY2(errors.isEmpty(), qPrintable(movie + ": " + errors));
    }
}

} // namespace

class TestHeadlessRecord : public QObject
{
    Q_OBJECT

private slots:
    void sourcesListsTestSources()
    {
        QProcess process;
        process.start(orvendel(), {"sources", "--test-sources"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (int n = 1; n <= 4; ++n) {
            const QString line = QStringLiteral("camera\ttest:camera-%1\tTest Camera %1").arg(n);
            QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
        }
        QVERIFY(lines.contains("microphone\ttest:tone\tTest Tone"));
        // The screen line is checked only when a display is present, and exactly one "Screen 1"
        // entry ending in "· Main" is required.
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            const QStringList screens =
                lines.filter(QRegularExpression("^screen\tscreen:\\d+\tScreen 1: "));
            QCOMPARE(screens.size(), 1);
            QVERIFY(screens.constFirst().endsWith(QStringLiteral(" \u00b7 Main")));
        }
    }

    void sceneThatDoesNotLoadExitsTwo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Version 9 is a scene the program must refuse: it should exit with 2, print the reason
        // and create no Orvendel_ take folder.
        file.write("{\"format\": \"Tarnwick.Scene\", \"version\": 9}");
        file.close();

        QProcess process;
        process.start(orvendel(), {"record", "--test-sources", "--scene", path, "--seconds", "1"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QRegularExpression("(^|\n)Scene was not loaded: ")), qPrintable(err));
        QVERIFY(QDir(dir.path()).entryList({"Orvendel_*"}, QDir::Dirs).isEmpty());
    }

    // Every file holds the seconds asked for from its first picture, to the
    // frame, and its sound as long, whenever the stop reaches it.
    void recordsATakeForGivenSeconds_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<int>("frames");

        // Expected pictures are seconds times 30: 2 s gives 60, 1.5 s gives 45.
        QTest::newRow("2 s") << QStringLiteral("2") << 60;
        QTest::newRow("1.5 s") << QStringLiteral("1.5") << 45;
    }

    void recordsATakeForGivenSeconds()
    {
        QFETCH(QString, seconds);
        QFETCH(int, frames);
        QTemporaryDir dir;
        // The scene names "unused" as its destination, but the take must appear under
        // --destination, so the flag has to take precedence.
        const QString scene = writeScene(dir.path(), dir.filePath("unused"));
        const QString destination = dir.filePath("Takes");

        QProcess process;
        process.start(orvendel(), {"record", "--test-sources", "--scene", scene, "--seconds",
                                   seconds, "--destination", destination});
        QVERIFY(process.waitForFinished(120000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // A busy machine may make the test cameras late: a take that lost
        // pictures ends with that warning alone, and its files still hold
        // the seconds asked for.
        const bool lostPictures =
            process.exitCode() == 1 &&
            err.split('\n', Qt::SkipEmptyParts)
                    .filter(QRegularExpression(" (lost pictures: |is losing frames: )"))
                    .size() == err.split('\n', Qt::SkipEmptyParts).size();
        QVERIFY2(process.exitCode() == 0 || lostPictures, qPrintable(out + err));

        QVERIFY(out.contains("Loaded scene: Two Cameras."));
        QVERIFY(out.contains("View 1: Recording"));
        QVERIFY(out.contains("View 2: Saved: Wide.mov"));
        // The completion message is required only from a take that ended cleanly.
        if (!lostPictures)
            QVERIFY(out.contains("All perspective files saved. You can record another take."));
        const QString folder = takeFolder(out);
        QVERIFY2(folder.startsWith(destination + "/Orvendel_"), qPrintable(out));
        checkTakeFolder(folder);

        // The log's count of each file: pictures written and expected, and
        // the repeats held as a longer showing of the picture before when
        // the encoder fell behind (they are not in the file).
        QFile logFile(QDir(folder).filePath("RecordingLog.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        const double frame = 1.0 / 30;
        for (const QString &movie : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
            const QString path = QDir(folder).filePath(movie);
            // chopped(4) drops ".mov", so "Host.mov" gives the view name "Host" used in the log
            // lines.
            const QString view = movie.chopped(4);
            // A matching line looks like "Host: 58 frames written of 60 expected (2 held)";
            // capture 3 holds the rest of the line, where the held count may appear.
            const auto counts =
                QRegularExpression(view + ": (\\d+) frames written of (\\d+) expected([^\n]*)")
                    .match(log);
            QVERIFY2(counts.hasMatch(), qPrintable(log));
            QCOMPARE(counts.captured(2).toInt(), frames);
            const auto held = QRegularExpression("\\((\\d+) held\\)").match(counts.captured(3));
            const int heldFrames = held.hasMatch() ? held.captured(1).toInt() : 0;
            const StreamFacts picture = probeStream(path, "v:0");
            // The decoded picture count must equal the log's written count exactly.
            QCOMPARE(picture.frames, qint64(counts.captured(1).toInt()));
            // Written plus held may differ from the expected count by at most one picture: 58
            // written and 2 held against 60 passes.
            QVERIFY2(std::abs(picture.frames + heldFrames - frames) <= 1,
                     qPrintable(QStringLiteral("%1: %2 pictures (and %3 held), %4 expected")
                                    .arg(movie)
                                    .arg(picture.frames)
                                    .arg(heldFrames)
                                    .arg(frames)));
            // Duration must be within one frame of frames/30: for 60 pictures, between about 1.967
            // s and 2.033 s.
            QVERIFY2(std::abs(picture.duration - frames * frame) <= frame,
                     qPrintable(movie + ": " + QString::number(picture.duration) + " s"));
            const StreamFacts sound = probeStream(path, "a:0");
            // Host records the tone, so its sound must last as long as its picture to within a
            // frame; Wide has no sound stream, and probeStream reports -1 for it.
            if (movie == QLatin1String("Host.mov"))
                QVERIFY2(std::abs(sound.duration - picture.duration) <= frame,
                         qPrintable(QStringLiteral("%1: sound %2 s, picture %3 s")
                                        .arg(movie)
                                        .arg(sound.duration)
                                        .arg(picture.duration)));
            else
                QCOMPARE(sound.duration, -1.0);
        }
    }

    void interruptStopsGracefully()
    {
        QTemporaryDir dir;
        // The scene's own destination is the temporary folder, since no --destination is passed
        // here.
        const QString scene = writeScene(dir.path(), dir.path());

        QProcess process;
        // Without --seconds the recording runs until it is interrupted.
        process.start(orvendel(), {"record", "--test-sources", "--scene", scene});
        QVERIFY(process.waitForStarted());
        QString out;
        // readAllStandardOutput empties the buffer on each read, so the comma expression keeps
        // adding to out on every poll until the start line appears or 60 s pass.
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput()),
                                  out.contains("Recording separate perspective files.")),
                                 60000);
        // Two seconds of recording, so that the take has pictures to finish before the stop.
        QTest::qWait(2000);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        out += QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // NormalExit with code 0 shows the program caught the interrupt and closed itself rather
        // than being killed by the signal.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(out + err));
        // Either stop message is accepted.
        QVERIFY(out.contains("User pressed Stop") ||
                out.contains("Finishing files. Keep the app open…"));
        checkTakeFolder(takeFolder(out));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessRecord)
#include "tst_headless_record.moc"
