#pragma once

#include "capture/media_types.h"

#include <QList>

namespace orvendel {

// The synthetic sources behind --test-sources: four live cameras
// ("Test Camera 1" to "Test Camera 4", IDs "test:camera-1" to "test:camera-4"),
// each a different moving pattern with the running time drawn in, at
// 1280x720, 1920x1080 or 3840x2160 and 30 frames per second; and one live
// stereo 48 kHz tone ("Test Tone", ID "test:tone").
QList<CaptureDevicePtr> testCameras();
QList<CaptureDevicePtr> testMicrophones();

} // namespace orvendel
