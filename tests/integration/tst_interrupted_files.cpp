// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Takes of two cameras with sound, killed at several moments (right after
// the first fragment, in the middle of one, a few fragments on), leave files
// that ffprobe/ffmpeg, GStreamer and mediainfo all open and read to their
// last whole fragment, and whose fragment headers give every sample its size.
#include "media/interrupted_movie.h"
#include "media/movie_fragments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

using namespace orvendel;

namespace {

struct Ran
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(60000))
        return ran;
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

int countFrames(const QString &path, const QString &stream)
{
    const Ran counted =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
             QStringLiteral("-select_streams"), stream, QStringLiteral("-show_entries"),
             QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), path});
    return counted.exitCode == 0 ? counted.out.trimmed().toInt() : -1;
}

// The movie's first index is written (its first fragment is whole).
bool hasIndex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        file.seek(at);
        const QByteArray head = file.read(16);
        quint64 size = qFromBigEndian<quint32>(head.constData());
        if (size == 1 && head.size() == 16)
            size = qFromBigEndian<quint64>(head.constData() + 8);
        if (size < 8 || at + qint64(size) > file.size())
            return false;
        if (head.mid(4, 4) == "moov")
            return true;
        at += qint64(size);
    }
    return false;
}

// The fragment headers of a movie: how many, and how many lack sample
// sizes or durations.
QPair<int, int> fragmentHeaders(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray data = file.readAll();
    int count = 0, incomplete = 0;
    qsizetype at = 0;
    while (at + 8 <= data.size()) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + at);
        if (size == 1 && at + 16 <= data.size())
            size = qFromBigEndian<quint64>(data.constData() + at + 8);
        if (size < 8 || at + qsizetype(size) > data.size())
            break;
        if (data.mid(at + 4, 4) == "moof") {
            ++count;
            incomplete += !movieFragmentHeaderComplete(data.mid(at, qsizetype(size)));
        }
        at += qsizetype(size);
    }
    return {count, incomplete};
}

} // namespace

class TestInterruptedFiles : public QObject
{
    Q_OBJECT

private slots:
    void everyReaderOpensAKilledTake_data()
    {
        // After both files hold their first index (their first second).
        QTest::addColumn<int>("killAfterMs");
        QTest::newRow("right after the first fragment") << 100;
        QTest::newRow("within the second fragment") << 600;
        QTest::newRow("a few fragments on") << 2300;
    }

    void everyReaderOpensAKilledTake()
    {
        QFETCH(int, killAfterMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ORVENDEL_BINARY_DIR "/tests/recorder_crash_child"),
                    {dir.path(), QStringLiteral("--cameras-with-sound")});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(10);
                output += child.readAll();
                return output.contains("recording") || child.state() == QProcess::NotRunning;
            },
            60000));
        QVERIFY2(child.state() == QProcess::Running, "the recording child ended by itself");
        QVERIFY2(output.contains("recording 2"), output.constData());
        QElapsedTimer recording;
        recording.start();
        // A file holds nothing readable before its first index, written
        // once its first second is: on a busy machine a while after the
        // recording began.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return hasIndex(QDir(dir.path()).filePath(QStringLiteral("camera-1.mov"))) &&
                       hasIndex(QDir(dir.path()).filePath(QStringLiteral("camera-2.mov")));
            },
            20000));
        QTest::qWait(killAfterMs);
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        const double killedAfter = recording.elapsed() / 1000.0;

        const QStringList files =
            QDir(dir.path()).entryList({QStringLiteral("*.mov")}, QDir::Files);
        QCOMPARE(files.size(), 2);
        for (const QString &name : files) {
            const QString path = QDir(dir.path()).filePath(name);
            const auto [fragments, incomplete] = fragmentHeaders(path);
            QVERIFY2(incomplete == 0, qPrintable(QStringLiteral("%1: %2 of %3 fragment headers "
                                                                "lack sample sizes")
                                                     .arg(name)
                                                     .arg(incomplete)
                                                     .arg(fragments)));

            // ffprobe: both tracks and a length up to the last whole fragment.
            const Ran probe =
                run(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration:stream=codec_type"), QStringLiteral("-of"),
                     QStringLiteral("json"), path});
            QVERIFY2(probe.exitCode == 0 && probe.err.isEmpty(),
                     qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(probe.err)));
            const QJsonObject probed = QJsonDocument::fromJson(probe.out).object();
            QStringList kinds;
            for (const QJsonValue &stream : probed[QStringLiteral("streams")].toArray())
                kinds << stream[QStringLiteral("codec_type")].toString();
            QVERIFY2(kinds.contains(QStringLiteral("video")) &&
                         kinds.contains(QStringLiteral("audio")),
                     qPrintable(kinds.join(' ')));
            const double duration =
                probed[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
            qInfo().noquote() << name << "killed after" << killedAfter << "s:" << fragments
                              << "fragments," << duration << "s readable";
            // Its first index and whole fragments, at most what was
            // recorded. (The first index may hold less than a second of
            // pictures: on a busy machine the sound reaches the muxer first
            // and ends the first fragment.)
            QVERIFY2(duration > 0 && duration <= killedAfter + 0.5,
                     qPrintable(QString::number(duration)));

            // ffmpeg decodes every picture and sound to the end, without a
            // complaint.
            const Ran decode =
                run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                     QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                     QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("null"),
                     QStringLiteral("-")});
            QVERIFY2(decode.exitCode == 0 && decode.err.trimmed().isEmpty(),
                     qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(decode.err)));

            // GStreamer plays both tracks to the end of the file.
            const QString uri = QUrl::fromLocalFile(path).toString();
            const Ran play =
                run(QStringLiteral("gst-launch-1.0"),
                    {QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=") + uri,
                     QStringLiteral("video-sink=fakesink"), QStringLiteral("audio-sink=fakesink")});
            QVERIFY2(play.exitCode == 0,
                     qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(play.err)));
            const Ran discover =
                run(QStringLiteral("gst-discoverer-1.0"), {QStringLiteral("-v"), path});
            QVERIFY2(discover.exitCode == 0 && discover.out.contains("video #") &&
                         discover.out.contains("audio #"),
                     qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(discover.out)));

            // mediainfo: a movie with a video and a sound track.
            const Ran info =
                run(QStringLiteral("mediainfo"), {QStringLiteral("--Output=JSON"), path});
            QCOMPARE(info.exitCode, 0);
            QStringList infoKinds;
            for (const QJsonValue &track : QJsonDocument::fromJson(info.out)
                                               .object()[QStringLiteral("media")]
                                               .toObject()[QStringLiteral("track")]
                                               .toArray())
                infoKinds << track[QStringLiteral("@type")].toString();
            QVERIFY2(infoKinds.contains(QStringLiteral("Video")) &&
                         infoKinds.contains(QStringLiteral("Audio")),
                     qPrintable(infoKinds.join(' ')));
        }
    }

    // A movie from before the repair (bare qtmux: most of its fragment
    // headers lose a duration or a size), killed, is finished with every
    // sample it holds, each as long and as big as the muxer meant.
    void finishesAMovieWhoseHeadersLostValues()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("bare.mov"));
        QProcess launch;
        launch.start(
            QStringLiteral("gst-launch-1.0"),
            QStringLiteral(
                "-q videotestsrc is-live=true pattern=ball ! "
                "video/x-raw,width=320,height=240,framerate=30/1 ! x264enc tune=zerolatency "
                "key-int-max=60 ! h264parse ! mux.video_0 audiotestsrc is-live=true ! "
                "audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse ! "
                "mux.audio_0 qtmux name=mux fragment-duration=1000 "
                "fragment-mode=first-moov-then-finalise ! filesink location=%1")
                .arg(path)
                .split(' '));
        QVERIFY(launch.waitForStarted());
        QTest::qWait(4500);
        launch.kill();
        QVERIFY(launch.waitForFinished(5000));
        const auto [fragments, incomplete] = fragmentHeaders(path);
        qInfo() << fragments << "fragments," << incomplete << "lack a duration or a size";
        QVERIFY(fragments >= 2);

        const QString finished = dir.filePath(QStringLiteral("finished.mov"));
        const auto result = InterruptedMovie::finish(path, finished);
        const auto *done = std::get_if<InterruptedMovie::Finished>(&result);
        QVERIFY2(done, done ? "" : qPrintable(std::get<QString>(result)));
        QCOMPARE(done->pictureTracks, 1);
        QCOMPARE(done->soundTracks, 1);
        QCOMPARE(done->fragmentsKept, fragments);
        QCOMPARE(InterruptedMovie::stateOf(finished), InterruptedMovie::State::regular);
        // Every picture and sound packet the original's index and whole
        // fragments hold, decoded without a complaint.
        const Ran decode =
            run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), finished,
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        QVERIFY2(decode.exitCode == 0 && decode.err.trimmed().isEmpty(), decode.err.constData());
        const int pictures = countFrames(finished, QStringLiteral("v:0"));
        QVERIFY2(
            std::abs(pictures - qRound(done->seconds * 30)) <= 1,
            qPrintable(QStringLiteral("%1 pictures in %2 s").arg(pictures).arg(done->seconds)));
        QVERIFY(countFrames(finished, QStringLiteral("a:0")) > 0);

        // Stopped while the muxer finished the file at a stop: its first
        // index renamed so that readers skip it, then the data joined into
        // one atom, the final index not yet written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        const qsizetype index = bytes.indexOf("moov");
        const qsizetype data = bytes.indexOf("mdat");
        QVERIFY(index > data && data > 4);
        bytes[index] = 'h';
        QByteArray joined = bytes;
        qToBigEndian<quint32>(quint32(joined.size() - (data - 4)), joined.data() + data - 4);
        for (const auto &[name, variant] :
             {std::pair{"renamed", bytes}, std::pair{"renamed and joined", joined}}) {
            const QString stopped = dir.filePath(QStringLiteral("stopped.mov"));
            const QString again = dir.filePath(QStringLiteral("again.mov"));
            QFile::remove(stopped);
            QFile out(stopped);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(variant);
            out.close();
            QCOMPARE(InterruptedMovie::stateOf(stopped), InterruptedMovie::State::fragmented);
            const auto redone = InterruptedMovie::finish(stopped, again);
            const auto *same = std::get_if<InterruptedMovie::Finished>(&redone);
            QVERIFY2(same, name);
            QCOMPARE(same->fragmentsKept, done->fragmentsKept);
            QCOMPARE(same->seconds, done->seconds);
            QCOMPARE(countFrames(again, QStringLiteral("v:0")), pictures);
        }
    }
};

QTEST_GUILESS_MAIN(TestInterruptedFiles)
#include "tst_interrupted_files.moc"
