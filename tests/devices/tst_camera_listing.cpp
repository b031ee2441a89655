// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/camera_listing.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

// Fixture files sit in the directory the build defines as ORVENDEL_CAMERA_LISTINGS, and the name
// is appended after a slash.
QString listingPath(const QString &name)
{
    return QStringLiteral(ORVENDEL_CAMERA_LISTINGS "/") + name;
}

// "YUY2 1920x1080 30/1,24/1" for each structure: what a user reads in the
// listing, format by format and size by size.
QString describe(const GstStructure *s)
{
    // For raw video the format field takes the place of the media type. Raw lines therefore read
    // "YUY2 ...", while others keep their type, as in "image/jpeg ...".
    QString text = gst_structure_has_name(s, "video/x-raw")
                       ? QString::fromUtf8(gst_structure_get_string(s, "format"))
                       : QString::fromUtf8(gst_structure_get_name(s));
    // A width or height that cannot be read as a plain int leaves its 0 in place, so the text
    // shows 0 for it.
    int w = 0, h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    text += QStringLiteral(" %1x%2").arg(w).arg(h);
    const GValue *rates = gst_structure_get_value(s, "framerate");
    QStringList list;
    auto add = [&](const GValue *v) {
        list << QStringLiteral("%1/%2")
                    .arg(gst_value_get_fraction_numerator(v))
                    .arg(gst_value_get_fraction_denominator(v));
    };
    // A rate list adds every entry in order, and a single fraction adds one. A range or an absent
    // rate adds nothing, leaving the text ending in a space. For example, a list of 15/1 and 5/1
    // at 1440x1440 gives "image/jpeg 1440x1440 15/1,5/1".
    if (rates && GST_VALUE_HOLDS_LIST(rates)) {
        for (guint i = 0; i < gst_value_list_get_size(rates); ++i)
            add(gst_value_list_get_value(rates, i));
    } else if (rates && GST_VALUE_HOLDS_FRACTION(rates)) {
        add(rates);
    }
    return text + QLatin1Char(' ') + list.join(QLatin1Char(','));
}

// There is one description per structure, in caps order, so duplicates are kept.
QStringList describe(const GstCaps *caps)
{
    QStringList all;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        all << describe(gst_caps_get_structure(caps, i));
    return all;
}

// This is the C920's full rate list, shared by several of its expected sizes.
const QString c920Rates = QStringLiteral("30/1,24/1,20/1,15/1,10/1,15/2,5/1");

} // namespace

class TestCameraListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // Every listing of the fixtures, checked against its file: the name,
    // how many format-size pairs, and the formats, sizes and rates at the
    // sizes a recording asks for and at the ends of each listing.
    void readsEveryListing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        // structures is the number of structures in the resulting caps. skipped counts entries the
        // reader left out instead of reading.
        QTest::addColumn<int>("structures");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QStringList>("expected"); // each must be in the listing

        QTest::newRow("Cam Link: one HDMI mode, three raw formats")
            << "elgato-camlink4k-1080p25.v4l2.txt"
            << "Elgato Cam Link 4K" << 3 << 0
            << QStringList{"YUY2 1920x1080 25/1", "NV12 1920x1080 25/1", "I420 1920x1080 25/1"};
        QTest::newRow("PIXPRO: MJPEG only, 4K at 5 fps")
            << "kodak-pixpro-4k.v4l2.txt"
            << "Kodak PIXPRO 4K" << 7 << 0
            << QStringList{"image/jpeg 3840x2160 5/1",          "image/jpeg 2880x2880 5/1",
                           "image/jpeg 1440x1440 15/1,5/1",     "image/jpeg 1920x1080 15/1,5/1",
                           "image/jpeg 1280x720 30/1,15/1,5/1", "image/jpeg 640x360 30/1,15/1,5/1"};
        // The BRIO fixture has one cut YUY2 line. It is counted in skipped, not read, which leaves
        // seven MJPEG structures.
        QTest::newRow("BRIO: the cut YUY2 line is left out")
            << "logitech-brio.gst-device-monitor.txt"
            << "Logitech BRIO" << 7 << 1
            << QStringList{"image/jpeg 4096x2160 30/1,24/1,20/1,15/1,10/1,15/2,5/1",
                           "image/jpeg 1920x1080 60/1,30/1,24/1,20/1,15/1,10/1,15/2,5/1",
                           "image/jpeg 1280x720 90/1,60/1,30/1,24/1,20/1,15/1,10/1,15/2,5/1",
                           "image/jpeg 640x480 120/1,90/1,60/1,30/1,24/1,20/1,15/1,10/1,15/2,5/1"};
        // The count is written as a sum and comes to 53 structures in all.
        QTest::newRow("C920: raw, H.264 and MJPEG, new layout")
            << "logitech-c920.v4l2.txt"
            << "Logitech HD Pro Webcam C920" << 19 + 17 + 17 << 0
            << QStringList{"YUY2 640x480 " + c920Rates,
                           "YUY2 800x600 24/1,20/1,15/1,10/1,15/2,5/1",
                           "YUY2 1280x720 10/1,15/2,5/1",
                           "YUY2 1920x1080 5/1",
                           "YUY2 2304x1536 2/1",
                           "video/x-h264 1920x1080 " + c920Rates,
                           "image/jpeg 1280x720 " + c920Rates,
                           "image/jpeg 1920x1080 " + c920Rates};
        // The MS2109 dongle lists the same sizes at different rates for MJPEG and YUYV. Both
        // formats are checked, with YUYV expected as YUY2.
        QTest::newRow("MS2109: MJPEG up to 60, YUYV slow")
            << "ms2109-usb-hdmi-capture.v4l2.txt"
            << "Cheap USB HDMI capture dongle" << 22 << 0
            << QStringList{"image/jpeg 1920x1080 30/1,25/1,20/1,10/1,5/1",
                           "image/jpeg 1280x720 60/1,50/1,30/1,20/1,10/1",
                           "image/jpeg 1280x960 50/1,30/1,20/1,10/1,5/1",
                           "image/jpeg 640x480 60/1,50/1,30/1,20/1,10/1",
                           "YUY2 1920x1080 5/1",
                           "YUY2 1360x768 8/1",
                           "YUY2 1280x720 10/1",
                           "YUY2 720x480 30/1,20/1,10/1,5/1"};
        // The Surface IR node's fixture yields one structure, in the GRAY8 format.
        QTest::newRow("Surface IR node: grey only")
            << "surface-laptop3-ir.v4l2.txt"
            << "Microsoft Surface Laptop 3" << 1 << 0 << QStringList{"GRAY8 480x480 60/1"};
    }

    void readsEveryListing()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(int, structures);
        QFETCH(int, skipped);
        QFETCH(QStringList, expected);
        // QVERIFY2 builds its message argument whether or not the check fails. The ternary keeps
        // failure() from being called on a successful result.
        const Result<CameraListing> listing = readCameraListing(listingPath(file));
        QVERIFY2(listing, qPrintable(listing ? QString() : listing.failure().message));
        QCOMPARE(listing.value().name, name);
        QCOMPARE(int(gst_caps_get_size(listing.value().caps.get())), structures);
        QCOMPARE(listing.value().skipped, skipped);
        const QStringList all = describe(listing.value().caps.get());
        // Only presence is checked: the expected lines are a sample, not the whole listing.
        for (const QString &one : expected)
            QVERIFY2(all.contains(one), qPrintable(one + " not in: " + all.join(" | ")));
        // Square pixels, as the V4L2 source reports them.
        for (guint i = 0; i < gst_caps_get_size(listing.value().caps.get()); ++i) {
            // Every structure must carry a pixel-aspect-ratio fraction whose numerator equals its
            // denominator.
            int n = 0, d = 0;
            QVERIFY(
                gst_structure_get_fraction(gst_caps_get_structure(listing.value().caps.get(), i),
                                           "pixel-aspect-ratio", &n, &d));
            QCOMPARE(n, d);
        }
    }

    void frameRates_data()
    {
        QTest::addColumn<QString>("fps");
        QTest::addColumn<int>("numerator"); // 0: refused
        QTest::addColumn<int>("denominator");
        // fps is given as printed with three decimals. 29.970, 59.940 and 23.976 become x000/1001
        // fractions, and 7.500 becomes 15/2, not 7/1. A numerator of 0 marks input that must be
        // refused, such as zero or text.
        QTest::newRow("30") << "30.000" << 30 << 1;
        QTest::newRow("7.5") << "7.500" << 15 << 2;
        QTest::newRow("29.97") << "29.970" << 30000 << 1001;
        QTest::newRow("59.94") << "59.940" << 60000 << 1001;
        QTest::newRow("23.976") << "23.976" << 24000 << 1001;
        QTest::newRow("half") << "0.500" << 1 << 2;
        QTest::newRow("12.5") << "12.500" << 25 << 2;
        QTest::newRow("zero") << "0.000" << 0 << 0;
        QTest::newRow("text") << "fast" << 0 << 0;
    }

    void frameRates()
    {
        QFETCH(QString, fps);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        int n = 0, d = 0;
        // The return value must match whether the row expects a rate, and n and d are checked only
        // when it does.
        QCOMPARE(frameRateFraction(fps, &n, &d), numerator != 0);
        if (numerator) {
            QCOMPARE(n, numerator);
            QCOMPARE(d, denominator);
        }
    }

    // Layouts of other drivers and versions: ranges of sizes and rates, an
    // interval without its rate, formats GStreamer cannot take, a listing
    // cut in the middle of a line.
    void readsOtherShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // every structure, as caps text
        QTest::addColumn<int>("skipped");

        // "Stepwise 32x32 - 1920x1080 with step 2/2" becomes int ranges with step 2. "1.000-30.000
        // fps" becomes the fraction range [1/1, 30/1].
        QTest::newRow("stepwise size, continuous rates")
            << "ioctl: VIDIOC_ENUM_FMT\n"
               "\t[0]: 'NV12' (Y/CbCr 4:2:0)\n"
               "\t\tSize: Stepwise 32x32 - 1920x1080 with step 2/2\n"
               "\t\t\tInterval: Continuous 0.033s - 1.000s (1.000-30.000 fps)\n"
            << QStringList{"video/x-raw, format=(string)NV12, width=(int)[ 32, 1920, 2 ], "
                           "height=(int)[ 32, 1080, 2 ], pixel-aspect-ratio=(fraction)1/1, "
                           "framerate=(fraction)[ 1/1, 30/1 ]"}
            << 0;
        // With no Interval line the structure gets no framerate field, and the fourcc YUYV maps to
        // the format YUY2.
        QTest::newRow("continuous size, no interval")
            << "ioctl: VIDIOC_ENUM_FMT\n"
               "\t[0]: 'YUYV' (YUYV 4:2:2)\n"
               "\t\tSize: Continuous 16x16 - 640x480\n"
            << QStringList{"video/x-raw, format=(string)YUY2, width=(int)[ 16, 640 ], "
                           "height=(int)[ 16, 480 ], pixel-aspect-ratio=(fraction)1/1"}
            << 0;
        // Without the fps in brackets, the rate comes from the period alone. 0.033s gives 30/1 and
        // 0.133s gives 15/2, rather than the raw reciprocals of about 30.3 and 7.52.
        QTest::newRow("interval without its rate")
            << "ioctl: VIDIOC_ENUM_FMT\n"
               "\tIndex       : 0\n\tPixel Format: 'MJPG' (compressed)\n"
               "\t\tSize: Discrete 1280x720\n"
               "\t\t\tInterval: Discrete 0.033s\n"
               "\t\t\tInterval: Discrete 0.133s\n"
            << QStringList{"image/jpeg, width=(int)1280, height=(int)720, "
                           "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction){ 30/1, 15/2 }"}
            << 0;
        // Z16 has no GStreamer format and counts as the one skipped entry. The final, cut Interval
        // line is ignored without being counted. GREY therefore becomes GRAY8 with 30/1 only.
        QTest::newRow("unknown format skipped, cut line ignored")
            << "ioctl: VIDIOC_ENUM_FMT\n"
               "\t[0]: 'Z16 ' (16-bit Depth)\n"
               "\t\tSize: Discrete 640x480\n"
               "\t\t\tInterval: Discrete 0.033s (30.000 fps)\n"
               "\t[1]: 'GREY' (8-bit Greyscale)\n"
               "\t\tSize: Discrete 640x480\n"
               "\t\t\tInterval: Discrete 0.033s (30.000 fps)\n"
               "\t\t\tInterval: Discrete 0.0"
            << QStringList{"video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480, "
                           "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)30/1"}
            << 1;
        // With "\r\n" line ends and the "Index / Pixel Format" layout, the result must be the same
        // as the plain-newline form.
        QTest::newRow("pasted with Windows line ends")
            << "ioctl: VIDIOC_ENUM_FMT\r\n"
               "\tIndex       : 0\r\n\tPixel Format: 'YUYV'\r\n"
               "\t\tSize: Discrete 640x480\r\n"
               "\t\t\tInterval: Discrete 0.033s (30.000 fps)\r\n"
            << QStringList{"video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                           "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)30/1"}
            << 0;
        // The 100000x100000 YUY2 structure is dropped and counted in skipped. NV12's width range
        // is capped at 16384, while the height's 8192 is kept. Caps read from device-monitor text
        // get no pixel-aspect-ratio added.
        QTest::newRow("sizes no camera sends left out, ranges narrowed")
            << "Device found:\n"
               "\tname  : Loopback\n"
               "\tcaps  : video/x-raw, format=YUY2, width=100000, height=100000\n"
               "\t        video/x-raw, format=NV12, width=[ 1, 2147483647 ], height=[ 1, 8192 ]\n"
            << QStringList{"video/x-raw, format=(string)NV12, width=(int)[ 1, 16384 ], "
                           "height=(int)[ 1, 8192 ]"}
            << 1;
        // Only Cam A's caps are read, and the "properties:" line ends them. Cam B and the
        // gst-launch line contribute nothing.
        QTest::newRow("device monitor: first device only, properties end the caps")
            << "Device found:\n\n"
               "\tname  : Cam A\n\tclass : Video/Source\n"
               "\tcaps  : image/jpeg, width=1280, height=720, framerate=30/1\n"
               "\t        video/x-raw, format=YUY2, width=640, height=480, framerate=30/1\n"
               "\tproperties:\n\t\tudev-probed = true\n"
               "\tgst-launch-1.0 v4l2src ! ...\n\n"
               "Device found:\n\n"
               "\tname  : Cam B\n\tclass : Video/Source\n"
               "\tcaps  : video/x-raw, format=NV12, width=320, height=240, framerate=30/1\n"
            << QStringList{"image/jpeg, width=(int)1280, height=(int)720, "
                           "framerate=(fraction)30/1",
                           "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                           "framerate=(fraction)30/1"}
            << 0;
    }

    void readsOtherShapes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(int, skipped);
        const Result<CameraListing> listing = parseCameraListing(text);
        QVERIFY2(listing, qPrintable(listing ? QString() : listing.failure().message));
        QCOMPARE(listing.value().skipped, skipped);
        QStringList got;
        for (guint i = 0; i < gst_caps_get_size(listing.value().caps.get()); ++i) {
            // GCharPtr owns the string that gst_structure_to_string returns.
            GCharPtr s(
                gst_structure_to_string(gst_caps_get_structure(listing.value().caps.get(), i)));
            // Older versions end a structure's text with ';', newer ones do not.
            got << QString::fromUtf8(s.get()).chopped(QByteArray(s.get()).endsWith(';') ? 1 : 0);
        }
        // The comparison is ordered, so structures must come out in the order the listing gives
        // them.
        QCOMPARE(got, expected);
    }

    void refusesWhatIsNoListing_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Text with no recognisable listing layout fails as "not a camera listing": empty, prose
        // or binary. Text in a listing layout that yields no usable structure fails as "no video
        // format".
        QTest::addColumn<QString>("reason"); // part of the message
        QTest::newRow("empty") << QByteArray() << "not a camera listing";
        QTest::newRow("prose") << QByteArray("My camera does not work.\nPlease help.\n")
                               << "not a camera listing";
        // The length 11 is given so the embedded zero bytes are kept, rather than the array
        // stopping at the first one.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11)
                                << "not a camera listing";
        QTest::newRow("only formats nobody takes")
            << QByteArray("ioctl: VIDIOC_ENUM_FMT\n\t[0]: 'Z16 ' (16-bit Depth)\n"
                          "\t\tSize: Discrete 640x480\n")
            << "no video format";
        QTest::newRow("device monitor, only a cut line")
            << QByteArray("\tname  : Cam\n\tcaps  : video/x-raw, format=YUY2, width=19...\n")
            << "no video format";
    }

    void refusesWhatIsNoListing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The file lives in a directory removed when dir goes out of scope. The failure message
        // must name both the path and the reason.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("listing.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const Result<CameraListing> listing = readCameraListing(path);
        QVERIFY(!listing);
        QVERIFY2(listing.failure().message.contains(path), qPrintable(listing.failure().message));
        QVERIFY2(listing.failure().message.contains(reason), qPrintable(listing.failure().message));
    }

    void missingFileIsSaidSo()
    {
        // A path that cannot be opened fails with "cannot be read" instead of a parse message.
        const Result<CameraListing> listing =
            readCameraListing(QStringLiteral("/nonexistent/cam.txt"));
        QVERIFY(!listing);
        QVERIFY(listing.failure().message.contains(QLatin1String("cannot be read")));
    }

    // A listing without a name of its own is named after its file.
    void nameFromTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("desk-cam.v4l2.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ioctl: VIDIOC_ENUM_FMT\n\t[0]: 'YUYV' (YUYV 4:2:2)\n"
                   "\t\tSize: Discrete 640x480\n");
        file.close();
        // The v4l2 layout here has no name line, so the file name without its last suffix,
        // "desk-cam.v4l2", serves as the name.
        const Result<CameraListing> listing = readCameraListing(path);
        QVERIFY(listing);
        QCOMPARE(listing.value().name, QStringLiteral("desk-cam.v4l2"));
    }
};

// The test starts with a core application only, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestCameraListing)
#include "tst_camera_listing.moc"
