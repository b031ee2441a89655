// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_blend.h"
#include "logo/logo_export_pipeline.h"

#include "media/gst_handles.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvendel;

namespace {

// A grey I420 frame of the given size in a buffer of our own.
struct Frame
{
    // info holds the frame's format, size, matrix and range. buffer owns the pixel memory that the
    // mapping calls read and write.
    GstVideoInfo info;
    GstBufferPtr buffer;

    // Y is set to 100 and U and V to 128, neutral grey. The loop goes through component data and
    // pixel stride, so it also fills NV12, whose U and V interleave in one plane with a pixel
    // stride of 2.
    Frame(int width, int height, GstVideoFormat format = GST_VIDEO_FORMAT_I420,
          GstVideoColorRange range = GST_VIDEO_COLOR_RANGE_16_235)
    {
        gst_video_info_set_format(&info, format, width, height);
        info.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT709;
        info.colorimetry.range = range;
        buffer.reset(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
        GstVideoFrame frame;
        gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_WRITE);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c); ++y) {
                auto *row = static_cast<uint8_t *>(GST_VIDEO_FRAME_COMP_DATA(&frame, c)) +
                            y * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
                for (int x = 0; x < GST_VIDEO_FRAME_COMP_WIDTH(&frame, c); ++x)
                    row[x * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c)] = c == 0 ? 100 : 128;
            }
        }
        gst_video_frame_unmap(&frame);
    }

    // Y, U, V at pixel (x, y).
    std::array<int, 3> at(int x, int y)
    {
        // Chroma coordinates are shifted by the format's subsampling. For I420 pixel (13, 9) reads
        // chroma sample (6, 4), while Y444 reads (13, 9).
        GstVideoFrame frame;
        gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READ);
        std::array<int, 3> v{};
        for (int c = 0; c < 3; ++c) {
            const int cx = x >> GST_VIDEO_FORMAT_INFO_W_SUB(info.finfo, c);
            const int cy = y >> GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, c);
            v[c] = static_cast<const uint8_t *>(
                GST_VIDEO_FRAME_COMP_DATA(&frame, c))[cy * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c) +
                                                      cx * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c)];
        }
        gst_video_frame_unmap(&frame);
        return v;
    }

    // QVERIFY inside this void helper only returns from the helper, and the failure is still
    // recorded for the test.
    void blend(const LogoBlend &logo)
    {
        GstVideoFrame frame;
        QVERIFY(gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_READWRITE));
        logo.blend(frame);
        gst_video_frame_unmap(&frame);
    }
};

QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

// Checks that LogoBlend places, scales, blends and clips a logo into raw YUV frames, and checks
// the export helpers for frame duration and orientation.
class TestLogoBlend : public QObject
{
    Q_OBJECT

private slots:
    // GStreamer must be set up before any video info or buffer call.
    void initTestCase() { ensureGstreamer(); }

    // The placement rule's rectangle has y growing upwards; frames count rows
    // from the top.
    void pixelRect_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QRect>("expected");
        // 1920x1080, 400x200 logo at 0.18: 345.6 x 172.8, margin 32.4.
        QTest::newRow("top right")
            << int(LogoPosition::topRight) << QRect(QPoint(1542, 32), QPoint(1887, 204));
        QTest::newRow("top left") << int(LogoPosition::topLeft)
                                  << QRect(QPoint(32, 32), QPoint(377, 204));
        QTest::newRow("bottom left")
            << int(LogoPosition::bottomLeft) << QRect(QPoint(32, 875), QPoint(377, 1047));
        // Each expected edge is the exact value rounded to the nearest pixel, with QRect's
        // inclusive bottom-right one less. For the centre, left 787.2 becomes 787, right 1132.8
        // becomes 1133 and so 1132, top 453.6 becomes 454, bottom 626.4 becomes 626 and so 625.
        QTest::newRow("center") << int(LogoPosition::center)
                                << QRect(QPoint(787, 454), QPoint(1132, 625));
    }
    void pixelRect()
    {
        QFETCH(int, position);
        QFETCH(QRect, expected);
        LogoOverlay overlay(solid(400, 200, Qt::red), {}, LogoPosition(position), 0.18, true);
        QCOMPARE(LogoBlend::pixelRect(overlay, QSize(1920, 1080)), expected);
    }

    void opaqueLogoReplacesThePicture_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("fullRange");
        QTest::newRow("I420 limited") << int(GST_VIDEO_FORMAT_I420) << false;
        QTest::newRow("I420 full") << int(GST_VIDEO_FORMAT_I420) << true;
        QTest::newRow("NV12") << int(GST_VIDEO_FORMAT_NV12) << false;
        QTest::newRow("Y444") << int(GST_VIDEO_FORMAT_Y444) << false;
    }
    // The rectangle (10, 6, 8, 8) starts on even coordinates, so for I420 and NV12 its chroma
    // samples 5 to 8 and 3 to 6 line up exactly. The probes one pixel outside each edge (x 9 and
    // 18, y 5 and 14) then fall in untouched chroma. Each component may differ by 1 from the
    // computed red.
    void opaqueLogoReplacesThePicture()
    {
        QFETCH(int, format);
        QFETCH(bool, fullRange);
        Frame frame(64, 32, GstVideoFormat(format),
                    fullRange ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235);
        LogoBlend logo;
        // Pure red, BT.709: Y' = 16 + 219 x 0.2126 = 62.6, Cb = 128 - 112 x 0.2126 / 0.9278 =
        // 102.3, Cr = 240; full range: 54.2, 99.1, 255.
        QVERIFY(logo.prepare(solid(8, 8, Qt::red), QRect(10, 6, 8, 8), frame.info));
        frame.blend(logo);
        const auto inside = frame.at(13, 9);
        const std::array<int, 3> red =
            fullRange ? std::array<int, 3>{54, 99, 255} : std::array<int, 3>{63, 102, 240};
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(inside[c] - red[c]) <= 1,
                     qPrintable(QStringLiteral("component %1: %2").arg(c).arg(inside[c])));
        QCOMPARE(frame.at(9, 9), (std::array<int, 3>{100, 128, 128}));
        QCOMPARE(frame.at(18, 9), (std::array<int, 3>{100, 128, 128}));
        QCOMPARE(frame.at(13, 5), (std::array<int, 3>{100, 128, 128}));
        QCOMPARE(frame.at(13, 14), (std::array<int, 3>{100, 128, 128}));
    }

    // The left half of the logo is fully transparent and the right half is white at alpha 128.
    void transparencyIsKept()
    {
        Frame frame(32, 32);
        QImage image = solid(16, 16, Qt::transparent);
        for (int y = 0; y < 16; ++y)
            for (int x = 8; x < 16; ++x)
                image.setPixelColor(x, y, QColor(255, 255, 255, 128)); // half-transparent white
        LogoBlend logo;
        QVERIFY(logo.prepare(image, QRect(0, 0, 16, 16), frame.info));
        frame.blend(logo);
        QCOMPARE(frame.at(2, 2), (std::array<int, 3>{100, 128, 128})); // fully transparent part
        const auto half = frame.at(12, 2);
        // White is 235; half of it over 100 gives about 168.
        QVERIFY2(std::abs(half[0] - 168) <= 2, qPrintable(QString::number(half[0])));
        // White and the grey background both have neutral chroma, so half-blending leaves U and V
        // at 128.
        QVERIFY(std::abs(half[1] - 128) <= 1 && std::abs(half[2] - 128) <= 1);
    }

    // A logo of another shape is fitted into its rectangle, centred, keeping
    // its proportions.
    void scaledToFitKeepingProportions()
    {
        // A 10x5 logo in a 40x40 box scales by 4 to 40x20, centred with (40 - 20) / 2 = 10 rows
        // above.
        Frame frame(64, 64);
        LogoBlend logo;
        QVERIFY(logo.prepare(solid(10, 5, Qt::white), QRect(0, 0, 40, 40), frame.info));
        frame.blend(logo);
        // Fitted 40x20, rows 10 to 29.
        QCOMPARE(frame.at(20, 9)[0], 100);
        QVERIFY(frame.at(20, 10)[0] > 230);
        QVERIFY(frame.at(20, 29)[0] > 230);
        // Column 1 is lit too, so the fitted width fills the box from its left edge.
        QVERIFY(frame.at(1, 11)[0] > 230);
        QCOMPARE(frame.at(20, 30)[0], 100);
    }

    // The 20x20 logo at (8, 8) would reach pixel 27 in a 16x16 frame. Only pixels 8 to 15 exist,
    // so blending must clip instead of writing past the buffer.
    void logoPartlyOutsideIsClipped()
    {
        Frame frame(16, 16);
        LogoBlend logo;
        QVERIFY(logo.prepare(solid(20, 20, Qt::white), QRect(8, 8, 20, 20), frame.info));
        frame.blend(logo); // must not write outside the frame
        QVERIFY(frame.at(15, 15)[0] > 230);
        QCOMPARE(frame.at(7, 7)[0], 100);
    }

    // The tested supported formats are 8-bit planar or semi-planar YUV. RGBA, 10-bit I420 and
    // packed YUY2 must be refused.
    void unsupportedFormats()
    {
        QVERIFY(LogoBlend::supports(GST_VIDEO_FORMAT_I420));
        QVERIFY(LogoBlend::supports(GST_VIDEO_FORMAT_NV12));
        QVERIFY(!LogoBlend::supports(GST_VIDEO_FORMAT_RGBA));
        QVERIFY(!LogoBlend::supports(GST_VIDEO_FORMAT_I420_10LE));
        QVERIFY(!LogoBlend::supports(GST_VIDEO_FORMAT_YUY2));
        QCOMPARE(logoExportUnsupportedText(),
                 QStringLiteral("This computer cannot export the logo for this video format."));
    }

    // A positive shortest frame duration is used as it is. Otherwise the nominal rate gives whole
    // units of 1/60000 s, where 25 gives 2400 units (0.04 s) and 29.97 gives 2002.002, kept as
    // 2002. Zero, NaN or negative values fall back to 2000 units, 30 frames per second.
    void frameDuration_data()
    {
        QTest::addColumn<double>("minFrameDuration");
        QTest::addColumn<double>("nominalFrameRate");
        QTest::addColumn<double>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("shortest frame known") << 0.04 << 24.0 << 0.04;
        QTest::newRow("NTSC") << 1001.0 / 30000 << 29.97 << 1001.0 / 30000;
        QTest::newRow("from the nominal rate") << 0.0 << 25.0 << 0.04;
        QTest::newRow("nominal 29.97 in 1/60000 s") << 0.0 << 29.97 << 2002.0 / 60000;
        QTest::newRow("nothing known: 30 per second") << 0.0 << 0.0 << 2000.0 / 60000;
        QTest::newRow("not a number") << nan << nan << 2000.0 / 60000;
        QTest::newRow("negative") << -1.0 << -5.0 << 2000.0 / 60000;
    }
    void frameDuration()
    {
        QFETCH(double, minFrameDuration);
        QFETCH(double, nominalFrameRate);
        QFETCH(double, expected);
        VideoTrackInfo track;
        track.minFrameDuration = minFrameDuration;
        track.nominalFrameRate = nominalFrameRate;
        QCOMPARE(exportFrameDuration(track), expected);
    }

    // The transforms map a 640x360 frame. Their translations move the turned picture back to the
    // origin, as "clockwise" sends (0, 0) to (360, 0). Only quarter turns and mirrors have a flip
    // method, so scaling or 30 degrees must give none.
    void videoFlipMethod_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<int>("method");
        QTest::newRow("identity") << QTransform() << int(GST_VIDEO_ORIENTATION_IDENTITY);
        QTest::newRow("clockwise")
            << QTransform(0, 1, -1, 0, 360, 0) << int(GST_VIDEO_ORIENTATION_90R);
        QTest::newRow("half turn")
            << QTransform(-1, 0, 0, -1, 640, 360) << int(GST_VIDEO_ORIENTATION_180);
        QTest::newRow("counter-clockwise")
            << QTransform(0, -1, 1, 0, 0, 640) << int(GST_VIDEO_ORIENTATION_90L);
        QTest::newRow("mirrored") << QTransform(-1, 0, 0, 1, 640, 0)
                                  << int(GST_VIDEO_ORIENTATION_HORIZ);
        QTest::newRow("upside down")
            << QTransform(1, 0, 0, -1, 0, 360) << int(GST_VIDEO_ORIENTATION_VERT);
        QTest::newRow("transposed")
            << QTransform(0, 1, 1, 0, 0, 0) << int(GST_VIDEO_ORIENTATION_UL_LR);
        QTest::newRow("anti-transposed")
            << QTransform(0, -1, -1, 0, 360, 640) << int(GST_VIDEO_ORIENTATION_UR_LL);
        QTest::newRow("scaled") << QTransform::fromScale(2, 2) << -1;
        QTest::newRow("30 degrees") << QTransform().rotate(30) << -1;
    }
    void videoFlipMethod()
    {
        QFETCH(QTransform, transform);
        QFETCH(int, method);
        QCOMPARE(orvendel::videoFlipMethod(transform).value_or(-1), method);
    }
};

QTEST_GUILESS_MAIN(TestLogoBlend)
#include "tst_logo_blend.moc"
