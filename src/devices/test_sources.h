// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/capture_device.h"

#include <QList>

namespace orvendel {

// The synthetic sources behind --test-sources: four live cameras
// ("Test Camera 1" to "Test Camera 4", IDs "test:camera-1" to "test:camera-4"),
// each a different moving pattern with the running time drawn in, at
// 1280x720, 1920x1080 or 3840x2160 and 30 frames per second; and two live
// stereo 48 kHz tones ("Test Tone", ID "test:tone", and "Test Tone 2", ID
// "test:tone-2"), so two cameras can have sound. At each whole second of the
// capture clock every camera shows one white picture and every tone beeps,
// so that files can be lined up by eye and by program (test_source_marks.h).
//
// With TestCameraFormat::mjpeg the four cameras send MJPEG instead, as most
// webcams do: they offer image/jpeg at those sizes and deliver JPEG pictures
// (described_camera.h), so the JPEG decoding of a real webcam runs too.
enum class TestCameraFormat { raw, mjpeg };
QList<CaptureDevicePtr> testCameras(TestCameraFormat format = TestCameraFormat::raw);
QList<CaptureDevicePtr> testMicrophones();

// What the test sources are beyond being on or off.
struct TestSourceOptions
{
    TestCameraFormat cameraFormat = TestCameraFormat::raw;
    // Cameras described by a listing (--test-camera FILE), listed after the
    // real devices whether or not the synthetic sources are on.
    QList<CaptureDevicePtr> describedCameras;
};

} // namespace orvendel
