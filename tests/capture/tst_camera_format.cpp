// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which of a camera's formats makes a file of a preset's size: the picture
// that fills the preset without enlargement, at the rate nearest a true
// 30 fps, and the texts for a camera that cannot.
#include "capture/camera_format.h"
#include "media/gst_handles.h"

#include <QTest>

using namespace orvendel;

namespace {

// The three preset sizes the rows ask for.
const QSize p720(1280, 720);
const QSize p1080(1920, 1080);
const QSize p4K(3840, 2160);

} // namespace

class TestCameraFormat : public QObject
{
    Q_OBJECT

private slots:
    // The rows parse caps strings with GStreamer, which must be initialised first.
    void initTestCase() { ensureGstreamer(); }

    // Each row gives the caps a camera offers and the file size wanted.
    void choice_data()
    {
        QTest::addColumn<QString>("caps");
        QTest::addColumn<QSize>("target");
        // Expected: "jpeg 1920x1080 30/1", "raw:YUY2 1280x720 30/1", or
        // "refused 1920x1080" (the largest offered; "refused -" for none).
        QTest::addColumn<QString>("expected");

        QTest::newRow("raw at 30") << "video/x-raw, format=I420, width=1280, height=720, "
                                      "framerate=30/1"
                                   << p720 << "raw:I420 1280x720 30/1";
        QTest::newRow("1080p only as JPEG")
            << "video/x-raw, format=YUY2, width=1280, height=720, framerate=30/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1"
            << p1080 << "jpeg 1920x1080 30/1";
        // Raw at 5 loses to JPEG at 30: a rate nearer 30 outranks the raw format.
        QTest::newRow("raw too slow, JPEG at full rate")
            << "video/x-raw, format=YUY2, width=1920, height=1080, framerate=5/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1"
            << p1080 << "jpeg 1920x1080 30/1";
        // At equal size and rate, raw wins whatever the order of the structures.
        QTest::newRow("raw preferred at the same rate")
            << "image/jpeg, width=1920, height=1080, framerate=30/1; "
               "video/x-raw, format=YUY2, width=1920, height=1080, framerate=30/1"
            << p1080 << "raw:YUY2 1920x1080 30/1";
        // I420 is taken even when the list names YUY2 first.
        QTest::newRow("I420 before YUY2") << "video/x-raw, format={ YUY2, I420 }, width=1280, "
                                             "height=720, framerate=30/1"
                                          << p720 << "raw:I420 1280x720 30/1";
        QTest::newRow("30 of a list, not 60")
            << "video/x-raw, format=YUY2, width=1280, height=720, framerate={ 60/1, 30/1, 15/1 }"
            << p720 << "raw:YUY2 1280x720 30/1";
        // 30000/1001 is taken as a true 30 over 60000/1001, and the exact fraction is kept.
        QTest::newRow("29.97 is 30") << "image/jpeg, width=1280, height=720, "
                                        "framerate={ 60000/1001, 30000/1001 }"
                                     << p720 << "jpeg 1280x720 30000/1001";
        // When nothing at 30 is offered, a faster rate is still taken; the notes test shows the
        // thinning.
        QTest::newRow("only 60: taken, thinned out later")
            << "image/jpeg, width=1920, height=1080, framerate=60/1" << p1080
            << "jpeg 1920x1080 60/1";
        // Below 30, the faster of the slow rates is taken.
        QTest::newRow("25 beats 15") << "image/jpeg, width=1920, height=1080, "
                                        "framerate={ 25/1, 15/1 }"
                                     << p1080 << "jpeg 1920x1080 25/1";
        // A larger picture at 30 beats one of the file's exact size at 15.
        QTest::newRow("a good rate beats a smaller size")
            << "image/jpeg, width=1920, height=1080, framerate=15/1; "
               "image/jpeg, width=2560, height=1440, framerate=30/1"
            << p1080 << "jpeg 2560x1440 30/1";
        // With every rate slow, 15 at the file's size beats 5 at 4K.
        QTest::newRow("slow, but the best there is")
            << "image/jpeg, width=1920, height=1080, framerate={ 15/1, 5/1 }; "
               "image/jpeg, width=3840, height=2160, framerate=5/1"
            << p1080 << "jpeg 1920x1080 15/1";
        // The grabber offers only 1080p, which is larger than 720p, so it is taken and scaled
        // down. I420 is picked from a list in which it comes last.
        QTest::newRow("HDMI grabber at 1080p, asked for 720p: scaled")
            << "video/x-raw, format={ YUY2, NV12, I420 }, width=1920, height=1080, "
               "framerate=25/1"
            << p720 << "raw:I420 1920x1080 25/1";
        QTest::newRow("HDMI grabber at 4K, asked for 1080p: scaled")
            << "video/x-raw, format=NV12, width=3840, height=2160, framerate=30/1" << p1080
            << "raw:NV12 3840x2160 30/1";
        // 4K and 1080p both fill 1080p and 720p does not; the smaller of the two is taken whatever
        // the order.
        QTest::newRow("smallest size that fills")
            << "image/jpeg, width=3840, height=2160, framerate=30/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1; "
               "image/jpeg, width=1280, height=720, framerate=30/1"
            << p1080 << "jpeg 1920x1080 30/1";
        // 1024 × 768 and 960 × 720 also fill 720p once scaled with their shape kept, but 1280 ×
        // 720 has the file's own shape.
        QTest::newRow("the file's shape before a smaller bordered one")
            << "image/jpeg, width=1024, height=768, framerate=30/1; "
               "image/jpeg, width=960, height=720, framerate=30/1; "
               "image/jpeg, width=1280, height=720, framerate=30/1; "
               "image/jpeg, width=1920, height=1080, framerate=30/1"
            << p720 << "jpeg 1280x720 30/1";
        // 640 × 480 is too small. 960 × 720 fills the height without enlargement and is smaller
        // than 1600 × 1200.
        QTest::newRow("4:3 only: 960x720 fills 720p's height")
            << "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1; "
               "video/x-raw, format=YUY2, width=960, height=720, framerate=30/1; "
               "video/x-raw, format=YUY2, width=1600, height=1200, framerate=30/1"
            << p720 << "raw:YUY2 960x720 30/1";
        // 1440 × 1440 has exactly the pixels of 1920 × 1080, so only the shape decides.
        QTest::newRow("the same pixels: the shape nearest the file's")
            << "image/jpeg, width=1440, height=1440, framerate=15/1; "
               "image/jpeg, width=1920, height=1080, framerate=15/1"
            << p1080 << "jpeg 1920x1080 15/1";
        // From a range of sizes and rates, the file's own size and a rate of 30 are picked.
        QTest::newRow("size range") << "video/x-raw, format=NV12, width=[ 320, 4096 ], "
                                       "height=[ 240, 2160 ], framerate=[ 1/1, 60/1 ]"
                                    << p4K << "raw:NV12 3840x2160 30/1";
        // Without a framerate field the chosen format has no rate: knowsRate() is false and the
        // row prints "none".
        QTest::newRow("no rate told (libcamera)")
            << "video/x-raw, format=NV12, width=1920, height=1080" << p1080
            << "raw:NV12 1920x1080 none";
        // Empty caps are accepted as a raw format of any size and unknown rate, not refused.
        QTest::newRow("a camera that does not say") << "" << p4K << "raw: any none";

        // With nothing large enough, the largest size offered is kept for the refusal text.
        QTest::newRow("too small for 720p: no lower to offer")
            << "video/x-raw, format=YUY2, width={ 640, 320 }, height={ 480, 240 }, "
               "framerate=30/1"
            << p720 << "refused 640x480";
        QTest::newRow("no 4K") << "video/x-raw, format=YUY2, width=1920, height=1080, "
                                  "framerate=30/1; "
                                  "image/jpeg, width=1920, height=1080, framerate=30/1"
                               << p4K << "refused 1920x1080";
        // GRAY8, like H.264 below, counts as nothing recordable, so no largest size is reported.
        QTest::newRow("infra-red only") << "video/x-raw, format=GRAY8, width=640, height=480, "
                                           "framerate=30/1"
                                        << p720 << "refused -";
        QTest::newRow("H.264 only")
            << "video/x-h264, width=1920, height=1080, framerate=30/1" << p1080 << "refused -";
    }
    // Turns the choice into the one-line form of the expected column: the chosen format, or on
    // refusal the largest size offered. An empty caps string becomes empty caps instead of being
    // parsed.
    void choice()
    {
        QFETCH(QString, caps);
        QFETCH(QSize, target);
        QFETCH(QString, expected);
        GstCapsPtr parsed(caps.isEmpty() ? gst_caps_new_empty()
                                         : gst_caps_from_string(caps.toUtf8().constData()));
        // gst_caps_from_string returns null for text it cannot parse, which fails the row here.
        QVERIFY(parsed);
        const CameraFormatChoice choice = chooseCameraFormat(parsed.get(), target);
        QString got;
        if (const auto &f = choice.format) {
            got = (f->jpeg ? QStringLiteral("jpeg") : QStringLiteral("raw:") + f->rawFormat) +
                  (f->size.isEmpty()
                       ? QStringLiteral(" any ")
                       : QStringLiteral(" %1x%2 ").arg(f->size.width()).arg(f->size.height())) +
                  (f->knowsRate() ? QStringLiteral("%1/%2").arg(f->fpsN).arg(f->fpsD)
                                  : QStringLiteral("none"));
        } else {
            const QSize l = choice.largestOffered;
            got = QStringLiteral("refused ") +
                  (l.isEmpty() ? QStringLiteral("-")
                               : QStringLiteral("%1x%2").arg(l.width()).arg(l.height()));
        }
        QCOMPARE(got, expected);
    }

    // Builds a format with only its rate set, so the rate helpers are tested apart from any size
    // or format.
    void rates()
    {
        const auto at = [](int n, int d) {
            CameraFormat f;
            f.fpsN = n;
            f.fpsD = d;
            return f;
        };
        QVERIFY(at(60, 1).fasterThanFile());
        QVERIFY(!at(30, 1).fasterThanFile());
        // 29.97 counts as 30, not as faster than the file.
        QVERIFY(!at(30000, 1001).fasterThanFile());
        QVERIFY(at(15, 1).slow());
        QVERIFY(!at(24, 1).slow());
        QVERIFY(!at(0, 1).slow()); // a camera that does not say is not called slow
        QCOMPARE(at(15, 1).rateLabel(), QStringLiteral("15 fps"));
        // The label divides the numerator by the denominator: 15/2 is 7.5.
        QCOMPARE(at(15, 2).rateLabel(), QStringLiteral("7.5 fps"));
    }

    // The text offers the next preset size down that the camera's largest picture fills, and no
    // size when even 720p is too big. An empty size means nothing recordable was offered.
    void refusalTexts_data()
    {
        QTest::addColumn<QSize>("largest");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing lower") << QSize(640, 480) << p720 << "720p"
                                       << "This camera offers at most 640 × 480, too small for "
                                          "720p.";
        QTest::newRow("720p fits") << QSize(1280, 720) << p1080 << "1080p"
                                   << "This camera offers at most 1280 × 720, too small for "
                                      "1080p. Choose 720p for this view.";
        QTest::newRow("4:3 fits 720p by its height")
            << QSize(960, 720) << p1080 << "1080p"
            << "This camera offers at most 960 × 720, too small for 1080p. Choose 720p for this "
               "view.";
        // Scaled to fit 1920 × 1080 with its shape kept, 2304 × 1536 becomes 1620 × 1080 without
        // enlargement, so 1080p is offered, though 4K is not.
        QTest::newRow("1080p fits, not 4K")
            << QSize(2304, 1536) << p4K << "4K (3840 × 2160)"
            << "This camera offers at most 2304 × 1536, too small for 4K (3840 × 2160). Choose "
               "1080p for this view.";
        QTest::newRow("nothing recordable")
            << QSize() << p720 << "720p"
            << "This camera sends no picture that can be recorded (only infrared or compressed "
               "video other than JPEG).";
    }
    void refusalTexts()
    {
        QFETCH(QSize, largest);
        QFETCH(QSize, target);
        QFETCH(QString, label);
        QFETCH(QString, text);
        CameraFormatChoice choice;
        choice.largestOffered = largest;
        QCOMPARE(cameraRefusalText(choice, target, label), text);
    }

    // A note says what recording does with a format: repeating pictures from a slow camera, or
    // scaling and thinning a larger, faster one.
    void notes()
    {
        CameraFormat slowJpeg;
        slowJpeg.jpeg = true;
        slowJpeg.size = QSize(1920, 1080);
        slowJpeg.fpsN = 15;
        QCOMPARE(cameraFormatNote(slowJpeg, p1080),
                 QStringLiteral("The camera sends 1920 × 1080 JPEG at 15 fps; pictures repeated "
                                "to make 30 fps."));
        CameraFormat square;
        square.rawFormat = QStringLiteral("YUY2");
        square.size = QSize(1600, 1200);
        square.fpsN = 60;
        QCOMPARE(cameraFormatNote(square, p720),
                 QStringLiteral("The camera sends 1600 × 1200 YUY2 at 60 fps; scaled to fit 1280 "
                                "× 720 with its shape kept, thinned out to 30 fps."));
        // The caps text names the camera's own format, size and rate, not the file's.
        QCOMPARE(cameraFormatCaps(square, p720),
                 QStringLiteral("video/x-raw, format=(string)YUY2, width=(int)1600, "
                                "height=(int)1200, framerate=(fraction)60/1"));
    }
};

QTEST_GUILESS_MAIN(TestCameraFormat)
#include "tst_camera_format.moc"
