// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/media_file_inspector.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace orvendel;

namespace {

// Makes a small movie with ffmpeg; extra arguments go before the output.
bool makeMovie(const QString &path, const QStringList &inputs, const QStringList &extra)
{
    // -y lets ffmpeg overwrite an existing output instead of stopping to ask, and -v error leaves
    // only real errors on stderr, so the warning below shows just what went wrong.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    args += inputs;
    args += extra;
    // ffmpeg applies options to the next file named, so the encoder and duration options in extra
    // bind to this output only because the path is appended last.
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // A timeout and a non-zero exit both count as failure; callers wrap this in QVERIFY, so a test
    // stops before inspecting a file that may be missing or partial.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << ffmpeg.readAllStandardError();
        return false;
    }
    return true;
}

// lavfi inputs are generated by ffmpeg itself, so no sample files are needed; this 640x360 pattern
// at 25 per second is what movieWithPictureAndSound expects back as natural size, a 25.0 rate and
// a 0.04 s shortest frame (1/25).
const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=640x360:rate=25")};
// The sine never ends, like the pattern, so twoSeconds is what bounds every movie built from these
// inputs.
const QStringList tone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440:sample_rate=48000")};
const QStringList h264{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                       QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
const QStringList aac{QStringLiteral("-c:a"), QStringLiteral("aac")};
const QStringList twoSeconds{QStringLiteral("-t"), QStringLiteral("2")};

} // namespace

// The orientation tag of a file becomes the transform that makes its picture
// upright; the upright picture starts at the origin.
class TestMediaInspector : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a tag, the upright size for a stored 640x360 picture, and where the origin
    // lands. For rotate-90 a quarter turn clockwise puts the stored top-left at the top-right of a
    // 360x640 picture, (360, 0); flip-rotate-0 mirrors sideways, sending (0, 0) to (640, 0); an
    // unrecognised tag such as sideways leaves the picture as stored.
    void orientationTransform_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QSizeF>("upright");
        // Where the stored picture's top-left corner ends up.
        QTest::addColumn<QPointF>("topLeft");
        const QSizeF landscape(640, 360);
        const QSizeF portrait(360, 640);
        QTest::newRow("none") << QString() << landscape << QPointF(0, 0);
        QTest::newRow("rotate-0") << "rotate-0" << landscape << QPointF(0, 0);
        QTest::newRow("rotate-90") << "rotate-90" << portrait << QPointF(360, 0);
        QTest::newRow("rotate-180") << "rotate-180" << landscape << QPointF(640, 360);
        QTest::newRow("rotate-270") << "rotate-270" << portrait << QPointF(0, 640);
        QTest::newRow("flip-rotate-0") << "flip-rotate-0" << landscape << QPointF(640, 0);
        QTest::newRow("flip-rotate-90") << "flip-rotate-90" << portrait << QPointF(0, 0);
        QTest::newRow("flip-rotate-180") << "flip-rotate-180" << landscape << QPointF(0, 360);
        QTest::newRow("flip-rotate-270") << "flip-rotate-270" << portrait << QPointF(360, 640);
        QTest::newRow("unknown") << "sideways" << landscape << QPointF(0, 0);
    }
    // The bounding rect must start at the origin with the upright size, so the transform includes
    // the shift back into positive coordinates; the one mapped corner then tells apart rows whose
    // bounding rects are equal, such as rotate-90 and flip-rotate-90.
    void orientationTransform()
    {
        QFETCH(QString, tag);
        QFETCH(QSizeF, upright);
        QFETCH(QPointF, topLeft);
        const QSizeF natural(640, 360);
        const QTransform t = orvendel::orientationTransform(tag, natural);
        const QRectF mapped = t.mapRect(QRectF(QPointF(0, 0), natural));
        QCOMPARE(mapped, QRectF(QPointF(0, 0), upright));
        QCOMPARE(t.map(QPointF(0, 0)), topLeft);
    }

    // A path that does not exist gives an empty result, not an error.
    void missingFileIsUnreadable()
    {
        QVERIFY(!inspectMediaFile(QStringLiteral("/nonexistent/take/Camera.mov")));
    }

    // 4096 bytes of 'x' under a .mov name: the extension alone must not make a file readable as a
    // movie.
    void notAMovieIsUnreadable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.mov"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        QVERIFY(!inspectMediaFile(path));
    }

    void movieWithPictureAndSound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Camera 1.mov"));
        QVERIFY(makeMovie(path, picture + tone, h264 + aac + twoSeconds));

        const auto info = inspectMediaFile(path);
        QVERIFY(info);
        QVERIFY(info->firstVideoTrack);
        const VideoTrackInfo &video = *info->firstVideoTrack;
        QCOMPARE(video.naturalSize, QSizeF(640, 360));
        QVERIFY(video.preferredTransform.isIdentity());
        QCOMPARE(video.nominalFrameRate, 25.0);
        QCOMPARE(video.minFrameDuration, 0.04);
        // Codecs are reported as GStreamer media types: video/x-h264 for the H.264 stream and
        // audio/mpeg for the AAC one.
        QCOMPARE(video.codec, QStringLiteral("video/x-h264"));
        QCOMPARE(info->audioTrackCount, 1);
        QCOMPARE(info->audioCodecs, QList<QString>{QStringLiteral("audio/mpeg")});
        // The duration may miss the requested 2 s by up to 0.1 s, as the encoded end need not fall
        // exactly on it.
        QVERIFY2(std::abs(info->durationSeconds - 2.0) < 0.1,
                 qPrintable(QString::number(info->durationSeconds)));
    }

    void soundOnlyHasNoVideoTrack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sound.mov"));
        // With only the tone as input the movie holds a single audio track, so firstVideoTrack
        // must be empty rather than describe a missing picture.
        QVERIFY(makeMovie(path, tone, aac + twoSeconds));
        const auto info = inspectMediaFile(path);
        QVERIFY(info);
        QVERIFY(!info->firstVideoTrack);
        QCOMPARE(info->audioTrackCount, 1);
    }

    void twoSoundTracks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("two.mov"));
        // Without -map ffmpeg keeps only one stream of each type; these maps take video from input
        // 0 and audio from inputs 1 and 2, giving two audio tracks.
        QVERIFY(makeMovie(path, picture + tone + tone,
                          QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a"} + h264 + aac +
                              twoSeconds));
        const auto info = inspectMediaFile(path);
        QVERIFY(info);
        QCOMPARE(info->audioTrackCount, 2);
    }

    // A phone held upright stores a landscape picture with a rotation.
    void portraitRecordingCarriesItsRotation()
    {
        QTemporaryDir dir;
        const QString stored = dir.filePath(QStringLiteral("stored.mov"));
        const QString path = dir.filePath(QStringLiteral("portrait.mov"));
        QVERIFY(makeMovie(stored, picture, h264 + twoSeconds));
        // Stream copy keeps the stored 640x360 picture untouched and only adds the rotate tag, so
        // the natural size stays landscape while the preferred transform turns it upright.
        QVERIFY(makeMovie(path, {QStringLiteral("-i"), stored},
                          {QStringLiteral("-c"), QStringLiteral("copy"),
                           QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")}));
        const auto info = inspectMediaFile(path);
        QVERIFY(info);
        QVERIFY(info->firstVideoTrack);
        const VideoTrackInfo &video = *info->firstVideoTrack;
        QCOMPARE(video.naturalSize, QSizeF(640, 360));
        const QRectF upright =
            video.preferredTransform.mapRect(QRectF(QPointF(0, 0), video.naturalSize));
        QCOMPARE(upright.size(), QSizeF(360, 640));
        // m11 is the x-to-x factor; zero means x is carried wholly onto y, a quarter turn, not a
        // stretch that happens to give the same 360x640 bounds.
        QCOMPARE(video.preferredTransform.m11(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestMediaInspector)
#include "tst_media_inspector.moc"
