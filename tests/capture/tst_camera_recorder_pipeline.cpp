// The pure decisions behind the capture pipeline: how a display picture and
// the preview are sized, and how the H.264
// encoder is set up for the load of all recorders together.
#include "capture/encoder_settings.h"
#include "capture/gst_pipeline_graph.h"

#include <QTest>

using namespace orvendel;

class TestCameraRecorderPipeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureGstreamer(); }

    void pictureSizes()
    {
        QCOMPARE(scaledPictureSize(QSize(2560, 1440), 0.75), QSize(1920, 1080));
        QCOMPARE(scaledPictureSize(QSize(1920, 1080), 720.0 / 1080.0), QSize(1280, 720));
        QCOMPARE(scaledPictureSize(QSize(1366, 768), 1.0), QSize(1366, 768));
        // Odd sizes become even, as 4:2:0 pictures must be.
        QCOMPARE(scaledPictureSize(QSize(1366, 768), 0.5), QSize(684, 384));
        QCOMPARE(scaledPictureSize(QSize(1279, 719), 1.0), QSize(1280, 720));
    }

    void encoderSettings()
    {
        // Four cameras and a screen at 720p on two cores: the fastest preset,
        // one thread each, zero latency.
        EncoderLoad busy;
        busy.totalPixelRate = 5.0 * 1280 * 720 * 30;
        busy.encoders = 5;
        busy.cores = 2;
        const EncoderSettings s720 =
            chooseEncoderSettings(QStringLiteral("x264enc"), false, QSize(1280, 720), 30, busy);
        QCOMPARE(s720.speedPreset, QStringLiteral("ultrafast"));
        QCOMPARE(s720.threads, 1);
        QVERIFY(s720.zeroLatency);
        QCOMPARE(s720.keyIntMax, 60);
        QVERIFY(s720.bitrateKbps >= 3000 && s720.bitrateKbps <= 6000);

        // One 1080p camera on eight cores can afford a slower, better preset.
        EncoderLoad light;
        light.totalPixelRate = 1920.0 * 1080 * 30;
        light.encoders = 1;
        light.cores = 8;
        const EncoderSettings s1080 =
            chooseEncoderSettings(QStringLiteral("x264enc"), false, QSize(1920, 1080), 30, light);
        QCOMPARE(s1080.speedPreset, QStringLiteral("veryfast"));
        QCOMPARE(s1080.threads, 4);

        // The bitrate follows the picture's pixel rate.
        const EncoderSettings s4K =
            chooseEncoderSettings(QStringLiteral("x264enc"), false, QSize(3840, 2160), 30, light);
        QVERIFY(s4K.bitrateKbps > 3 * s1080.bitrateKbps);
        const EncoderSettings s60 =
            chooseEncoderSettings(QStringLiteral("x264enc"), false, QSize(1920, 1080), 60, light);
        QVERIFY(s60.bitrateKbps > s1080.bitrateKbps);
        QCOMPARE(s60.keyIntMax, 120);

        const QString launch = encoderLaunchProperties(s720);
        QVERIFY2(launch.contains(QLatin1String("speed-preset=ultrafast")), qPrintable(launch));
        QVERIFY(launch.contains(QLatin1String("tune=zerolatency")));
        GstElementPtr element = makeH264Encoder(s720);
        QVERIFY(element);
        guint bitrate = 0;
        g_object_get(element.get(), "bitrate", &bitrate, nullptr);
        QCOMPARE(int(bitrate), s720.bitrateKbps);
    }
};

QTEST_GUILESS_MAIN(TestCameraRecorderPipeline)
#include "tst_camera_recorder_pipeline.moc"
