// The pure decisions behind the capture pipeline: which camera format gives
// a size, how a display picture and the preview are sized, and how the H.264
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

    void cameraFormat_data()
    {
        QTest::addColumn<QString>("caps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<int>("fps");

        QTest::newRow("raw at 30") << "video/x-raw, width=1280, height=720, framerate=30/1"
                                   << QSize(1280, 720) << true << false << 30;
        QTest::newRow("1080p only as JPEG")
            << "video/x-raw, width=1280, height=720, framerate=30/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1"
            << QSize(1920, 1080) << true << true << 30;
        QTest::newRow("raw too slow, JPEG at full rate")
            << "video/x-raw, width=1920, height=1080, framerate=5/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1"
            << QSize(1920, 1080) << true << true << 30;
        QTest::newRow("raw preferred at the same rate")
            << "image/jpeg, width=1920, height=1080, framerate=30/1; "
               "video/x-raw, width=1920, height=1080, framerate=30/1"
            << QSize(1920, 1080) << true << false << 30;
        QTest::newRow("nearest to 30 of a list")
            << "video/x-raw, width=1280, height=720, framerate={ 60/1, 30/1, 15/1 }"
            << QSize(1280, 720) << true << false << 30;
        QTest::newRow("25 is fine") << "video/x-raw, width=1280, height=720, framerate=25/1"
                                    << QSize(1280, 720) << true << false << 25;
        QTest::newRow("size range") << "video/x-raw, width=[ 320, 4096 ], height=[ 240, 2160 ], "
                                       "framerate=[ 1/1, 30/1 ]"
                                    << QSize(3840, 2160) << true << false << 30;
        QTest::newRow("no 4K") << "video/x-raw, width=1920, height=1080, framerate=30/1; "
                                  "image/jpeg, width=1920, height=1080, framerate=30/1"
                               << QSize(3840, 2160) << false << false << 0;
        QTest::newRow("H.264 only") << "video/x-h264, width=1920, height=1080, framerate=30/1"
                                    << QSize(1920, 1080) << false << false << 0;
        QTest::newRow("a camera that does not say")
            << "" << QSize(3840, 2160) << true << false << 0;
    }
    void cameraFormat()
    {
        QFETCH(QString, caps);
        QFETCH(QSize, size);
        QFETCH(bool, supported);
        QFETCH(bool, jpeg);
        QFETCH(int, fps);
        GstCapsPtr parsed(caps.isEmpty() ? gst_caps_new_empty()
                                         : gst_caps_from_string(caps.toUtf8().constData()));
        QVERIFY(parsed);
        const auto format = chooseCameraFormat(parsed.get(), size);
        QCOMPARE(format.has_value(), supported);
        if (!format)
            return;
        QCOMPARE(format->jpeg, jpeg);
        QCOMPARE(format->fpsD > 0 ? format->fpsN / format->fpsD : 0, fps);
    }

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
