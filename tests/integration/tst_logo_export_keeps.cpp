// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The burned-in movie keeps what the logo does not change: every track of
// the original (the timecode track with its start timecode, the sound packet
// for packet), the creation time and the movie's tags, and its length to
// within one frame. Read back with ffprobe against the copy in Originals/.
#include "logo/logo_renderer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace orvendel;

namespace {

// Same helper as in the other test: waits up to 120 s, logs stderr on failure and returns stdout
// either way.
QByteArray run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess process;
    process.start(program, args);
    const bool finished = process.waitForFinished(120'000);
    const bool success =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!success)
        qWarning() << program << args << "failed:" << process.readAllStandardError();
    if (ok)
        *ok = success;
    return process.readAllStandardOutput();
}

// All streams and the container's format as one JSON object. A failed probe gives an empty object.
QJsonObject probe(const QString &path)
{
    return QJsonDocument::fromJson(
               run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}))
        .object();
}

QJsonArray streams(const QJsonObject &probe)
{
    return probe[QStringLiteral("streams")].toArray();
}

// The first stream of the given codec_type, or an empty object when there is none.
QJsonObject firstStream(const QJsonObject &probe, const QString &type)
{
    for (const auto &value : streams(probe)) {
        if (value[QStringLiteral("codec_type")].toString() == type)
            return value.toObject();
    }
    return {};
}

// A missing tags object or a missing name gives an empty string, so two missing tags compare
// equal.
QString tag(const QJsonObject &object, const char *name)
{
    return object[QStringLiteral("tags")][QLatin1String(name)].toString();
}

// One line per sound packet: timestamps, size and checksum.
QByteArray soundPackets(const QString &path)
{
    // -c copy hashes the packets as they are stored, without decoding, and framemd5 writes its
    // lines to stdout.
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"});
}

// Turns "num/den" into a number, for example "30000/1001" into about 29.97. Anything other than
// two parts with a positive denominator gives 0.
double fraction(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    return parts.size() == 2 && parts.at(1).toDouble() > 0
               ? parts.at(0).toDouble() / parts.at(1).toDouble()
               : 0;
}

} // namespace

class TestLogoExportKeeps : public QObject
{
    Q_OBJECT

private slots:
    void everyTrackAndTheMovieTagsAreKept_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("arguments"); // %1: the output file
        // GStreamer's muxer as the recorders use it: a timecode taken from
        // the wall clock, sound, a reserved index.
        QTest::newRow("recorder's muxer, 25 fps, sound")
            << "gst-launch-1.0"
            << "-q -e videotestsrc num-buffers=75 pattern=ball ! "
               "video/x-raw,width=640,height=360,framerate=25/1 ! timecodestamper source=rtc ! "
               "videoconvert ! x264enc speed-preset=ultrafast key-int-max=25 ! h264parse ! "
               "qtmux name=m reserved-max-duration=60000000000 "
               "reserved-moov-update-period=1000000000 ! filesink location=%1 "
               "audiotestsrc wave=sine freq=440 num-buffers=141 samplesperbuffer=1024 ! "
               "audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! m.";
        // Another writer's movie: drop-frame timecode, tags of its own.
        QTest::newRow("ffmpeg, 29.97 drop frame, title")
            << "ffmpeg"
            << "-v error -y -f lavfi -i testsrc2=size=640x360:rate=30000/1001 -t 3 -c:v libx264 "
               "-preset ultrafast -pix_fmt yuv420p -timecode 01:02:03;04 "
               "-metadata creation_time=2024-05-01T14:03:22Z -metadata title=Keynote %1";
        // A row with no sound and a non-drop timecode at whole 30 fps.
        QTest::newRow("ffmpeg, 30 fps, no sound")
            << "ffmpeg"
            << "-v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -t 2 -c:v libx264 "
               "-preset ultrafast -pix_fmt yuv420p -timecode 10:00:00:00 "
               "-metadata creation_time=2023-12-24T08:00:00Z %1";
    }

    void everyTrackAndTheMovieTagsAreKept()
    {
        QFETCH(QString, program);
        QFETCH(QString, arguments);
        QTemporaryDir dir;
        const QString recording = dir.filePath(QStringLiteral("Host.mov"));
        bool made = false;
        run(program, arguments.arg(recording).split(QLatin1Char(' ')), &made);
        QVERIFY(made);

        // A partly transparent fill, so the logo has to be blended over the picture.
        QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 20, 30, 180));
        const LogoOverlay overlay(image, QStringLiteral("logo.png"), LogoPosition::topRight,
                                  LogoOverlay::mediumWidth, true);
        // The outer optional stays empty until the completion report arrives, and an empty inner
        // one means success.
        std::optional<std::optional<QString>> outcome;
        LogoRenderer::apply(recording, overlay,
                            [&outcome](std::optional<QString> failure) { outcome = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 120'000);
        QVERIFY2(!*outcome, qPrintable(outcome->value_or(QString())));

        const QString original = dir.filePath(QStringLiteral("Originals/Host.mov"));
        // The copy in Originals is the untouched recording and serves as the reference.
        const QJsonObject before = probe(original);
        const QJsonObject after = probe(recording);
        QVERIFY(!streams(before).isEmpty());

        // The same tracks, in kind and codec.
        QStringList kindsBefore, kindsAfter;
        // Each entry is the codec type and the codec tag, such as data/tmcd. Both lists are
        // sorted, so only the set of tracks counts and not their order.
        for (const auto &s : streams(before))
            kindsBefore << s[QStringLiteral("codec_type")].toString() + '/' +
                               s[QStringLiteral("codec_tag_string")].toString();
        for (const auto &s : streams(after))
            kindsAfter << s[QStringLiteral("codec_type")].toString() + '/' +
                              s[QStringLiteral("codec_tag_string")].toString();
        kindsBefore.sort();
        kindsAfter.sort();
        QCOMPARE(kindsAfter, kindsBefore);
        // Every row has to produce a timecode track, or the comparison below would only match
        // empty tags.
        QVERIFY2(kindsBefore.contains(QStringLiteral("data/tmcd")),
                 qPrintable(kindsBefore.join(' ')));

        // The timecode track starts at the same timecode.
        const QJsonObject timecodeBefore = firstStream(before, QStringLiteral("data"));
        const QJsonObject timecodeAfter = firstStream(after, QStringLiteral("data"));
        QVERIFY(!tag(timecodeBefore, "timecode").isEmpty());
        QCOMPARE(tag(timecodeAfter, "timecode"), tag(timecodeBefore, "timecode"));

        // The creation time and the movie's own tags.
        const QJsonObject formatBefore = before[QStringLiteral("format")].toObject();
        const QJsonObject formatAfter = after[QStringLiteral("format")].toObject();
        QCOMPARE(tag(formatAfter, "creation_time"), tag(formatBefore, "creation_time"));
        QCOMPARE(tag(formatAfter, "title"), tag(formatBefore, "title"));
        const QJsonObject videoBefore = firstStream(before, QStringLiteral("video"));
        const QJsonObject videoAfter = firstStream(after, QStringLiteral("video"));
        // The video stream's own creation_time must equal the original container's.
        QCOMPARE(tag(videoAfter, "creation_time"), tag(formatBefore, "creation_time"));

        // The sound, packet for packet.
        QCOMPARE(soundPackets(recording), soundPackets(original));

        // The length, to within one frame.
        const double frame = 1.0 / fraction(videoBefore[QStringLiteral("r_frame_rate")].toString());
        const double videoLength = videoBefore[QStringLiteral("duration")].toString().toDouble();
        const double newVideoLength = videoAfter[QStringLiteral("duration")].toString().toDouble();
        // The added 1e-6 absorbs rounding in the decimal durations ffprobe prints.
        QVERIFY2(
            std::abs(newVideoLength - videoLength) <= frame + 1e-6,
            qPrintable(QStringLiteral("%1 s against %2 s").arg(newVideoLength).arg(videoLength)));
        // The container's overall length has to stay within the same one-frame limit.
        const double length = formatBefore[QStringLiteral("duration")].toString().toDouble();
        const double newLength = formatAfter[QStringLiteral("duration")].toString().toDouble();
        QVERIFY2(std::abs(newLength - length) <= frame + 1e-6,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(newLength).arg(length)));
    }
};

// Runs the tests with a core application object only, without a GUI.
QTEST_GUILESS_MAIN(TestLogoExportKeeps)
#include "tst_logo_export_keeps.moc"
