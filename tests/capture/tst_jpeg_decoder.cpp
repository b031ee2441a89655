// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/jpeg_decoder.h"

#include <QTest>

using namespace orvendel;

class TestJpegDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Each row gives which decoder factories are installed and which of them actually start. The
    // chosen name is the first hardware factory that is both installed and working, or "jpegdec"
    // when none is. In the "in order" row, vajpegdec is installed but fails, so nvjpegdec wins
    // over v4l2jpegdec. The last row shows that working alone is not enough without being
    // installed.
    void choosesAWorkingHardwareDecoderElseJpegdec_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none installed") << QStringList{} << QStringList{} << "jpegdec";
        QTest::newRow("VA-API works")
            << QStringList{"vaapijpegdec"} << QStringList{"vaapijpegdec"} << "vaapijpegdec";
        QTest::newRow("installed but no device")
            << QStringList{"vajpegdec", "vaapijpegdec"} << QStringList{} << "jpegdec";
        QTest::newRow("the first that works, in order")
            << QStringList{"vajpegdec", "nvjpegdec", "v4l2jpegdec"}
            << QStringList{"nvjpegdec", "v4l2jpegdec"} << "nvjpegdec";
        QTest::newRow("working but not installed is not tried")
            << QStringList{} << QStringList{"vajpegdec"} << "jpegdec";
    }

    void choosesAWorkingHardwareDecoderElseJpegdec()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, working);
        QFETCH(QString, chosen);
        // tried records every name the working probe was asked about. The loop after the
        // comparison can then prove the probe never ran a decoder that is not installed.
        QStringList tried;
        const QString result =
            chooseJpegDecoder([&](const QString &f) { return installed.contains(f); },
                              [&](const QString &f) {
                                  tried << f;
                                  return working.contains(f);
                              });
        QCOMPARE(result, chosen);
        // Only installed decoders are run.
        for (const QString &f : tried)
            QVERIFY(installed.contains(f));
    }

    // On this machine: a decoder that exists and is made.
    void makesTheChosenDecoder()
    {
        // The result depends on the machine: the factory may be the software one or any listed
        // hardware decoder, so only membership is checked. The element made as "decode" must then
        // come from that very factory.
        const QString factory = jpegDecoderFactory();
        QVERIFY(factory == softwareJpegDecoder() || hardwareJpegDecoders().contains(factory));
        GstElementPtr decoder = makeJpegDecoder("decode");
        QVERIFY(decoder);
        GstElementFactory *made = gst_element_get_factory(decoder.get());
        QCOMPARE(QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(made))), factory);
    }
};

QTEST_GUILESS_MAIN(TestJpegDecoder)
#include "tst_jpeg_decoder.moc"
