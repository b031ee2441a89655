#pragma once

#include "capture/recorder.h"

namespace orvendel {

class MediaPlatform;

// Makes the real recorders of the application on platform.
RecorderFactory cameraRecorderFactory(MediaPlatform *platform);

} // namespace orvendel
