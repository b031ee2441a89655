// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The pure decisions behind the capture pipeline: how a display picture and
// the preview are sized.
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
};

QTEST_GUILESS_MAIN(TestCameraRecorderPipeline)
#include "tst_camera_recorder_pipeline.moc"
