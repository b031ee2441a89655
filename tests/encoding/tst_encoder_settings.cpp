// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How one file's H.264 encoder is set up: the bitrate follows the picture's
// pixel rate, a key frame every two seconds, and the element made carries
// the settings.
#include "encoding/encoder_settings.h"
#include "format/take_format.h"

#include <QTest>

using namespace orvendel;

class TestEncoderSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any slot, so ensureGstreamer has been called before makeH264Encoder builds
    // a real element in elementCarriesTheSettings.
    void initTestCase() { ensureGstreamer(); }

    void bitrateFollowsThePicture()
    {
        const H264Encoder x264 = softwareH264Encoder();
        // keyIntMax is 60 here and 120 at twice the rate, so the key-frame distance is two seconds
        // of frames and these checks assume take::frameRate is 30.
        const EncoderSettings s720 = encoderSettings(x264, QStringLiteral("ultrafast"), 1,
                                                     QSize(1280, 720), take::frameRate);
        QCOMPARE(s720.factory, QStringLiteral("x264enc"));
        QCOMPARE(s720.speedPreset, QStringLiteral("ultrafast"));
        QCOMPARE(s720.threads, 1);
        QVERIFY(s720.zeroLatency);
        QCOMPARE(s720.keyIntMax, 60);
        // A band, not a value: any pixel-rate formula that puts 1280 × 720 at 30 fps between 3000
        // and 6000 kbit/s passes.
        QVERIFY(s720.bitrateKbps >= 3000 && s720.bitrateKbps <= 6000);

        const EncoderSettings s1080 = encoderSettings(x264, QStringLiteral("veryfast"), 4,
                                                      QSize(1920, 1080), take::frameRate);
        const EncoderSettings s4K = encoderSettings(x264, QStringLiteral("veryfast"), 4,
                                                    QSize(3840, 2160), take::frameRate);
        // 4K has exactly four times the pixels of 1080p; asking only for more than three times
        // allows the rate to grow a little less than the pixel count.
        QVERIFY(s4K.bitrateKbps > 3 * s1080.bitrateKbps);
        const EncoderSettings s60 = encoderSettings(x264, QStringLiteral("veryfast"), 4,
                                                    QSize(1920, 1080), 2 * take::frameRate);
        QVERIFY(s60.bitrateKbps > s1080.bitrateKbps);
        QCOMPARE(s60.keyIntMax, 120);

        // Another picture keeps the encoder, preset and threads; only the
        // bits and the key-frame distance follow it.
        const EncoderSettings screen =
            encoderSettingsForPicture(s1080, QSize(1728, 1080), take::frameRate);
        QCOMPARE(screen.speedPreset, s1080.speedPreset);
        QCOMPARE(screen.threads, s1080.threads);
        QCOMPARE(screen.keyIntMax, s1080.keyIntMax);
        // 1728 × 1080 is 1,866,240 pixels against 2,073,600, so its bitrate must come out lower.
        QVERIFY(screen.bitrateKbps < s1080.bitrateKbps);
        // Recomputing for the same size must give back exactly the same bitrate, so the
        // per-picture path follows the same formula as encoderSettings.
        QCOMPARE(encoderSettingsForPicture(s1080, QSize(1920, 1080), take::frameRate).bitrateKbps,
                 s1080.bitrateKbps);
    }

    void elementCarriesTheSettings()
    {
        const EncoderSettings s720 =
            encoderSettings(softwareH264Encoder(), QStringLiteral("ultrafast"), 1, QSize(1280, 720),
                            take::frameRate);
        // The same settings as a property string; zeroLatency must show up as tune=zerolatency.
        const QString launch = encoderLaunchProperties(s720);
        QVERIFY2(launch.contains(QLatin1String("speed-preset=ultrafast")), qPrintable(launch));
        QVERIFY(launch.contains(QLatin1String("tune=zerolatency")));
        GstElementPtr element = makeH264Encoder(s720);
        QVERIFY(element);
        // The element's bitrate property is read as a guint and compared unscaled, so it must be
        // set in kbit/s as bitrateKbps is.
        guint bitrate = 0;
        g_object_get(element.get(), "bitrate", &bitrate, nullptr);
        QCOMPARE(int(bitrate), s720.bitrateKbps);
    }
};

QTEST_GUILESS_MAIN(TestEncoderSettings)
#include "tst_encoder_settings.moc"
