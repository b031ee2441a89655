// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A camera that PipeWire offers (a producer node of class Video/Source, as
// PipeWire's V4L2 and libcamera monitors publish them) under a private
// PipeWire and WirePlumber: listed by `orvendel sources`, and recorded by
// `orvendel record` into a file of the preset's size at 30 fps, although the
// node sends BGRx at its own pace and tells no rate.
#include "integration/wayland/wayland_test_session.h"
#include "support/scene_fixture.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace orvendel;
using namespace orvendel::waylandtest;

namespace {

// The binary under test is the one in the build tree, its folder fixed at compile time through
// ORVENDEL_BINARY_DIR.
QString orvendel()
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

// Output and errors are merged so a failed check can print everything the command said.
QString run(const QStringList &arguments, int *status, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(orvendel(), arguments);
    // On timeout the process is killed and reaped so no recorder outlives the test; its exit is
    // then not normal, and status becomes -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Returns ffprobe's key=value lines for the first video stream; noprint_wrappers drops the
// [STREAM] brackets, so callers search the text for entries such as width=1280, and -count_frames
// decodes the whole stream so nb_read_frames is filled in.
QString probe(const QString &file, const QString &entries)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                   entries, "-of", "default=noprint_wrappers=1", file});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput());
}

} // namespace

class TestPipeWireCamera : public QObject
{
    Q_OBJECT

private slots:
    // Starts the pattern helper with a 1280x720 size and the names the camera is to appear under,
    // then waits up to 5 s for its output to mention a node before any test runs.
    void initTestCase()
    {
        ORVENDEL_REQUIRE_SESSION();
        m_camera.setProgram(helper("pattern_producer"));
        m_camera.setArguments(
            {"1280", "720", "orvendel-test-camera", "Camera", "Orvendel Test Camera"});
        m_camera.start();
        QVERIFY(m_camera.waitForStarted());
        QVERIFY(waitUntil(
            [this] {
                // Output is gathered across short waits because the marker may arrive split over
                // several reads.
                m_camera.waitForReadyRead(50);
                m_cameraOut += m_camera.readAllStandardOutput();
                return m_cameraOut.contains("node ");
            },
            5000));
    }

    void listedAndRecorded()
    {
        int status = 0;
        const QString sources = run({"sources"}, &status);
        QCOMPARE(status, 0);
        QString id;
        // Each line of sources is tab-separated kind, ID and name; the ID of the camera whose name
        // matches is kept, the last one if several match.
        for (const QString &line : sources.split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 3 && fields[0] == QLatin1String("camera") &&
                fields[2] == QLatin1String("Orvendel Test Camera"))
                id = fields[1];
        }
        QVERIFY2(!id.isEmpty(), qPrintable(sources));

        QTemporaryDir folder;
        // Only the first of the five perspectives uses a source, the camera with no microphone;
        // the others are empty.
        const QJsonArray perspectives{scenePerspective("PipeWire", id, ""),
                                      scenePerspective("", "", ""), scenePerspective("", "", ""),
                                      scenePerspective("", "", ""), scenePerspective("", "", "")};
        // The 720p quality is what the size check below expects: 1280x720.
        const QJsonObject scene{{"format", "Tarnwick.Scene"},
                                {"version", 2},
                                {"quality", "720p"},
                                {"destinationPath", folder.path()},
                                {"perspectives", perspectives}};
        const QString scenePath = folder.path() + QStringLiteral("/PipeWire camera.json");
        QFile file(scenePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(scene).toJson());
        file.close();

        // --destination sends the take into out, so its single Orvendel_ folder is the only match;
        // 90 s allows for the 3 s take plus start and finish.
        const QString out = run({"record", "--scene", scenePath, "--seconds", "3", "--destination",
                                 folder.path() + QStringLiteral("/out")},
                                &status, 90000);
        QVERIFY2(status == 0, qPrintable(out));
        const QStringList takes = QDir(folder.path() + QStringLiteral("/out"))
                                      .entryList({QStringLiteral("Orvendel_*")}, QDir::Dirs);
        QCOMPARE(takes.size(), 1);
        // The movie is named after the perspective, PipeWire.mov.
        const QString movie =
            folder.path() + QStringLiteral("/out/") + takes[0] + QStringLiteral("/PipeWire.mov");
        const QString video =
            probe(movie, QStringLiteral("stream=width,height,r_frame_rate,color_range,color_space,"
                                        "nb_read_frames"));
        // Besides size and a 30/1 rate, the stream must be tagged limited range (tv) and BT.709,
        // although the node sends BGRx.
        QVERIFY2(video.contains(QLatin1String("width=1280")) &&
                     video.contains(QLatin1String("height=720")) &&
                     video.contains(QLatin1String("r_frame_rate=30/1")) &&
                     video.contains(QLatin1String("color_range=tv")) &&
                     video.contains(QLatin1String("color_space=bt709")),
                 qPrintable(video));
        // Three seconds at 30 fps, give or take the start.
        const QRegularExpression frames(QStringLiteral("nb_read_frames=(\\d+)"));
        const int count = frames.match(video).captured(1).toInt();
        // Three seconds at 30 is 90; the range allows ten pictures either way.
        QVERIFY2(count >= 80 && count <= 100, qPrintable(video));
    }

    void cleanupTestCase()
    {
        // terminate asks the helper to stop; kill follows if it is still running after 3 s, so no
        // node is left behind.
        if (m_camera.state() != QProcess::NotRunning) {
            m_camera.terminate();
            if (!m_camera.waitForFinished(3000))
                m_camera.kill();
        }
    }

private:
    QProcess m_camera;
    QByteArray m_cameraOut;
};

int main(int argc, char **argv)
{
    return runInSession<TestPipeWireCamera>(argc, argv);
}

#include "tst_pipewire_camera.moc"
