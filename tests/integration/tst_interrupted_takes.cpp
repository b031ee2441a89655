// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A take killed in the middle (kill -9) is finished by the next "orvendel
// record", or by "orvendel recover": regular movies with their video, sound
// and timecode tracks, the logo burned in, the interrupted files kept in
// Originals, a complete log and manifest. Takes that ended are not touched;
// a file that cannot be finished is named and left as it was.
#include "media/interrupted_movie.h"
#include "support/scene_fixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

QString orvendelProgram()
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

QString writeScene(const QString &folder, const QString &destination)
{
    QImage logo(64, 32, QImage::Format_ARGB32);
    logo.fill(QColor(200, 20, 30, 180));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
    }
    QJsonObject host = scenePerspective("Host", "test:camera-1", "test:tone");
    host["logo"] = QJsonObject{{"name", "brand.png"},
                               {"position", "Top right"},
                               {"widthFraction", 0.18},
                               {"enabled", true},
                               {"png", QString::fromLatin1(png.toBase64())}};
    const QJsonArray perspectives{host, scenePerspective("Wide", "test:camera-2", "test:tone-2"),
                                  scenePerspective("", "", ""), scenePerspective("", "", ""),
                                  scenePerspective("", "", "")};
    return writeSceneFile(folder + "/Two Cameras.json", destination, perspectives);
}

QStringList takeFolders(const QString &destination)
{
    const QDir dir(destination);
    QStringList folders;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << dir.filePath(name);
    return folders;
}

// Every file under folder with a digest of its bytes.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files[name] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return files;
}

// The files of a killed take look as if the kill was a minute ago: a take
// written in the last seconds may still be recording elsewhere.
void ageTake(const QString &folder)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(before, QFileDevice::FileModificationTime);
    }
}

// Starts a take and kills it milliseconds after its files hold their first
// index.
QString killTake(const QString &scene, const QString &destination, int milliseconds)
{
    const QStringList before = takeFolders(destination);
    QProcess record;
    record.setProcessChannelMode(QProcess::MergedChannels);
    record.start(orvendelProgram(), {"record", "--scene", scene, "--test-sources"});
    QByteArray output;
    const bool recording = QTest::qWaitFor(
        [&] {
            record.waitForReadyRead(20);
            output += record.readAll();
            return output.contains("Recording separate perspective files.") ||
                   record.state() == QProcess::NotRunning;
        },
        60000);
    if (!recording || record.state() != QProcess::Running) {
        qWarning().noquote() << output;
        return {};
    }
    // Each file holds its first index (its first second): on a busy machine
    // a while after the recording began.
    QString folder;
    const bool indexed = QTest::qWaitFor(
        [&] {
            for (const QString &f : takeFolders(destination))
                if (!before.contains(f))
                    folder = f;
            return !folder.isEmpty() &&
                   InterruptedMovie::stateOf(folder + "/Host.mov") ==
                       InterruptedMovie::State::fragmented &&
                   InterruptedMovie::stateOf(folder + "/Wide.mov") ==
                       InterruptedMovie::State::fragmented;
        },
        20000);
    QTest::qWait(milliseconds);
    record.kill();
    record.waitForFinished(5000);
    if (!indexed)
        return {};
    ageTake(folder);
    return folder;
}

struct Probe
{
    QStringList kinds; // codec types, "data" for the timecode
    QString timecode;
    double duration = 0;
};

Probe probe(const QString &movie)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-show_entries",
                   "format=duration:stream=codec_type:stream_tags=timecode", "-of", "json", movie});
    ffprobe.waitForFinished(30000);
    const QJsonObject json = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe p;
    for (const QJsonValue &stream : json["streams"].toArray()) {
        p.kinds << stream["codec_type"].toString();
        if (p.timecode.isEmpty())
            p.timecode = stream["tags"]["timecode"].toString();
    }
    p.duration = json["format"]["duration"].toString().toDouble();
    return p;
}

QString decodeErrors(const QString &movie)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-i", movie, "-map", "0:v", "-map", "0:a", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return "ffmpeg did not finish";
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    return ffmpeg.exitCode() != 0 && errors.isEmpty() ? "ffmpeg failed" : errors;
}

QString lastLogLine(const QString &folder)
{
    QFile file(folder + "/RecordingLog.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

// The checks of one finished take: both movies regular, whole, with all
// their tracks; the logo burned into Host; the interrupted files kept.
void checkFinished(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &movie : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
        const QString path = dir.filePath(movie);
        QCOMPARE(InterruptedMovie::stateOf(path), InterruptedMovie::State::regular);
        const Probe p = probe(path);
        QCOMPARE(p.kinds, (QStringList{"video", "audio", "data"}));
        QVERIFY2(!p.timecode.isEmpty(), qPrintable(movie));
        QVERIFY2(p.duration >= 1.0, qPrintable(QString::number(p.duration)));
        const QString errors = decodeErrors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(movie + ": " + errors));
        const QString kept =
            dir.filePath("Originals/" + QFileInfo(movie).completeBaseName() + ".interrupted.mov");
        QCOMPARE(InterruptedMovie::stateOf(kept), InterruptedMovie::State::fragmented);
    }
    // The logo version took Host.mov's place; the finished movie without it
    // went to Originals.
    QVERIFY(QFileInfo::exists(dir.filePath("Originals/Host.mov")));
    QVERIFY(!QFileInfo::exists(dir.filePath("Originals/Wide.mov")));

    QVERIFY2(lastLogLine(folder).contains(QRegularExpression(
                 "^\\S+Z Take was interrupted at \\S+Z; files finished on \\S+Z\\.$")),
             qPrintable(lastLogLine(folder)));
    QFile manifest(dir.filePath("Take.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(manifest.readAll()).object();
    QVERIFY(json["interrupted"]["at"].isString());
    QCOMPARE(json["interrupted"]["notFinished"].toArray().size(), 0);
    QCOMPARE(json["cameras"].toArray().size(), 2);
}

} // namespace

class TestInterruptedTakes : public QObject
{
    Q_OBJECT

private slots:
    void nextRecordAndRecoverFinishKilledTakes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString destination = dir.filePath("Recordings");
        QVERIFY(QDir().mkpath(destination));
        const QString scene = writeScene(dir.path(), destination);
        QVERIFY(!scene.isEmpty());

        // Killed; the next take finishes it first, then records.
        const QString first = killTake(scene, destination, 1500);
        QVERIFY(!first.isEmpty());
        QCOMPARE(InterruptedMovie::stateOf(first + "/Host.mov"),
                 InterruptedMovie::State::fragmented);
        QProcess record;
        record.start(orvendelProgram(),
                     {"record", "--scene", scene, "--test-sources", "--seconds", "1.5"});
        QVERIFY(record.waitForFinished(120000));
        const QString recordOutput = QString::fromUtf8(record.readAllStandardOutput());
        // Its own take may end with warnings on a busy machine (pictures
        // repeated); it ran.
        QVERIFY2(record.exitCode() == 0 || record.exitCode() == 1,
                 qPrintable(recordOutput + record.readAllStandardError()));
        QVERIFY2(recordOutput.contains("Finished: " + QFileInfo(first).fileName() + "/Host.mov"),
                 qPrintable(recordOutput));
        checkFinished(first);
        QStringList folders = takeFolders(destination);
        QCOMPARE(folders.size(), 2);
        const QString ended = folders.at(1);

        // Killed again; "recover" finishes it and names the file that
        // cannot be finished (cut off before its first second was written).
        const QString second = killTake(scene, destination, 1500);
        QVERIFY(!second.isEmpty());
        const QString cutOff = destination + "/Orvendel_2000-01-01_00-00-00_000000";
        QVERIFY(QDir().mkpath(cutOff));
        QVERIFY(QFile::copy(second + "/Take.json", cutOff + "/Take.json"));
        QVERIFY(QFile::copy(second + "/RecordingLog.txt", cutOff + "/RecordingLog.txt"));
        {
            QFile original(second + "/Wide.mov");
            QVERIFY(original.open(QIODevice::ReadOnly));
            QFile head(cutOff + "/Wide.mov");
            QVERIFY(head.open(QIODevice::WriteOnly));
            // The file type and half of the first second's data, cut before
            // its index however small the pictures compress.
            const QByteArray bytes = original.readAll();
            const qsizetype index = bytes.indexOf("moov") - 4;
            QVERIFY(index > 64);
            head.write(bytes.left(index / 2));
        }
        ageTake(cutOff);
        const auto untouchedEnded = contents(ended);
        const auto untouchedFirst = contents(first);
        const auto cutOffMovie = contents(cutOff).value("Wide.mov");

        QProcess recover;
        recover.start(orvendelProgram(), {"recover", destination});
        QVERIFY(recover.waitForFinished(120000));
        const QString out = QString::fromUtf8(recover.readAllStandardOutput());
        const QString err = QString::fromUtf8(recover.readAllStandardError());
        QVERIFY2(recover.exitStatus() == QProcess::NormalExit && recover.exitCode() == 1,
                 qPrintable(out + err));
        QVERIFY2(out.contains("Finished: " + QFileInfo(second).fileName() + "/Wide.mov"),
                 qPrintable(out));
        QVERIFY2(err.contains("Not finished, left as it was: " + QFileInfo(cutOff).fileName() +
                              "/Wide.mov"),
                 qPrintable(err));
        checkFinished(second);
        QCOMPARE(contents(ended), untouchedEnded);
        QCOMPARE(contents(first), untouchedFirst);
        QCOMPARE(contents(cutOff).value("Wide.mov"), cutOffMovie);
        QVERIFY(lastLogLine(cutOff).contains("Take was interrupted at"));

        // Nothing left to do.
        recover.start(orvendelProgram(), {"recover", destination});
        QVERIFY(recover.waitForFinished(60000));
        QCOMPARE(recover.exitCode(), 0);
        QVERIFY(recover.readAllStandardOutput().contains("No interrupted takes"));
    }
};

QTEST_GUILESS_MAIN(TestInterruptedTakes)
#include "tst_interrupted_takes.moc"
