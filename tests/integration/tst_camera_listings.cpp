// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Real cameras as data: every published capability listing (and two made-up
// ones for the edges) recorded at 720p and 1080p through the recorder's own
// format choice, decoding and pipeline. Each gives a 30 fps file of the
// preset's size in limited-range BT.709, with its slow rate on the card, or a
// refusal whose text is true for that device.
#include "capture/camera_recorder.h"
#include "capture/gst_media_platform.h"
#include "devices/described_camera.h"
#include "support/file_encoder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

QString listing(const QString &name)
{
    const QString published = QStringLiteral(ORVENDEL_CAMERA_LISTINGS "/") + name;
    return QFile::exists(published) ? published : QStringLiteral(ORVENDEL_TEST_LISTINGS "/") + name;
}

// The first video stream as "1280x720 30/1 yuv420p tv bt709", and the
// luma of one decoded picture's row through its middle.
QString probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height,r_frame_rate,pix_fmt,color_range,color_space", "-of",
                   "default=noprint_wrappers=1:nokey=1", file});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput())
        .trimmed()
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QRegularExpression(QStringLiteral("^(\\d+) (\\d+)")), QStringLiteral("\\1x\\2"));
}

QByteArray middleRow(const QString &file, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-ss", "0.5", "-i", file, "-frames:v", "1", "-vf",
                  QStringLiteral("crop=%1:2:0:%2").arg(width).arg(height / 2), "-f", "rawvideo",
                  "-pix_fmt", "gray", "-"});
    ffmpeg.waitForFinished(30000);
    // Two rows (4:2:0 pictures are cropped in pairs); the first.
    return ffmpeg.readAllStandardOutput().left(width);
}

} // namespace

class TestCameraListings : public QObject
{
    Q_OBJECT

    std::unique_ptr<GstMediaPlatform> m_platform;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_platform = std::make_unique<GstMediaPlatform>(GstMediaPlatform::Options{true});
    }

    void recordEveryListing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("preset");
        // "file", the card's detail after "Ready · …" (empty for none) and,
        // for a bordered picture, "pillarbox"; or "refused: <text>".
        QTest::addColumn<QString>("expected");
        const int p720 = int(RecordingResolution::hd720);
        const int p1080 = int(RecordingResolution::hd1080);
        const char *irText = "refused: This camera sends no picture that can be recorded (only "
                             "infrared or compressed video other than JPEG).";
        const struct
        {
            const char *file;
            const char *at720;
            const char *at1080;
        } table[] = {
            // An HDMI grabber at 1080p25: scaled for 720p; 25 fps is smooth
            // enough to say nothing.
            {"elgato-camlink4k-1080p25.v4l2.txt", "file", "file"},
            // 1080p only at 15 fps: told on the card.
            {"kodak-pixpro-4k.v4l2.txt", "file", "file 15 fps"},
            {"logitech-brio.gst-device-monitor.txt", "file", "file"},
            {"logitech-c920.v4l2.txt", "file", "file"},
            {"ms2109-usb-hdmi-capture.v4l2.txt", "file", "file"},
            {"surface-laptop3-ir.v4l2.txt", irText, irText},
            // 1280x960 for 720p, bordered; 1080p only from 1600x1200 at 5 fps.
            {"four-three-webcam.v4l2.txt", "file pillarbox", "file 5 fps"},
            {"vga-webcam.v4l2.txt",
             "refused: This camera offers at most 640 × 480, too small for 720p.",
             "refused: This camera offers at most 640 × 480, too small for 1080p."},
        };
        for (const auto &row : table) {
            QTest::addRow("%s at 720p", row.file) << listing(row.file) << p720 << row.at720;
            QTest::addRow("%s at 1080p", row.file) << listing(row.file) << p1080 << row.at1080;
        }
    }
    void recordEveryListing()
    {
        QFETCH(QString, file);
        QFETCH(int, preset);
        QFETCH(QString, expected);
        Result<CaptureDevicePtr> camera = describedCamera(file);
        QVERIFY2(camera, qPrintable(camera ? QString() : camera.failure().message));

        auto recorder = std::make_shared<CameraRecorder>(0, m_platform.get());
        QList<RecorderEvent> events;
        connect(recorder.get(), &Recorder::eventReported, this,
                [&events](int, const RecorderEvent &event) { events << event; });
        std::optional<std::optional<QString>> prepared;
        recorder->prepare(camera.value(), std::nullopt, nullptr, RecordingResolution(preset),
                          [&prepared](std::optional<QString> error) { prepared = error; });
        QVERIFY(QTest::qWaitFor([&] { return prepared.has_value(); }, 20000));
        const auto close = qScopeGuard([&recorder] {
            bool closed = false;
            recorder->close([&closed] { closed = true; });
            if (!QTest::qWaitFor([&] { return closed; }, 20000))
                qWarning("The recorder did not close in time");
        });

        if (expected.startsWith(QLatin1String("refused: "))) {
            QVERIFY(prepared->has_value());
            QCOMPARE(**prepared, expected.mid(9));
            return;
        }
        QVERIFY2(!prepared->has_value(), qPrintable(prepared->value_or(QString())));
        const QString detail = expected.contains(QLatin1String(" fps"))
                                   ? expected.section(QLatin1Char(' '), 1)
                                   : QString();
        QCOMPARE(recorder->readyDetail(), detail);

        const QString path =
            m_dir.filePath(QFileInfo(file).baseName() + QStringLiteral("-%1.mov").arg(preset));
        recorder->record(path, test::unmeasuredFileEncoder(RecordingResolution(preset)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(events.cbegin(), events.cend(), [](const RecorderEvent &e) {
                    return e.kind == RecorderEvent::Kind::recording;
                });
            },
            10000));
        QTest::qWait(1500);
        recorder->stop();
        QVERIFY(QTest::qWaitFor([&] { return !events.isEmpty() && events.last().done; }, 15000));
        QCOMPARE(events.last().kind, RecorderEvent::Kind::saved);

        const QSize size =
            preset == int(RecordingResolution::hd720) ? QSize(1280, 720) : QSize(1920, 1080);
        QCOMPARE(
            probe(path),
            QStringLiteral("%1x%2 yuv420p tv bt709 30/1").arg(size.width()).arg(size.height()));
        // A slow camera's repeats are counted as its own, not as losses.
        const std::optional<FileSummary> &summary = events.last().summary;
        QVERIFY(summary);
        if (!detail.isEmpty())
            QVERIFY2(summary->framesRepeatedBySource > 0 && summary->sourceFps < 24,
                     qPrintable(QString::number(summary->framesRepeatedBySource)));

        // Bordered, never stretched: black at the sides, picture in the
        // middle (the camera's 4:3 picture is 960 wide in a 1280 file).
        const QByteArray row = middleRow(path, size.width(), size.height());
        QCOMPARE(row.size(), size.width());
        const auto luma = [&row](int x) {
            return int(quint8(row.at(x)));
        };
        if (expected.contains(QLatin1String("pillarbox"))) {
            QVERIFY2(
                luma(20) <= 20 && luma(size.width() - 20) <= 20,
                qPrintable(QStringLiteral("%1 %2").arg(luma(20)).arg(luma(size.width() - 20))));
            int lit = 0;
            for (int x = 0; x < size.width(); ++x)
                lit += luma(x) > 20 ? 1 : 0;
            QVERIFY2(lit > 800 && lit <= 962, qPrintable(QString::number(lit)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCameraListings)
#include "tst_camera_listings.moc"
