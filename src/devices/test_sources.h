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
QList<CaptureDevicePtr> testCameras();
QList<CaptureDevicePtr> testMicrophones();

} // namespace orvendel
