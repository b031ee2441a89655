#pragma once

#include "capture/logo_burn_in.h"
#include "capture/recorder.h"

namespace orvendel {

class MediaPlatform;

// Makes the real recorders of the application on platform; logos are burned
// in by logoBurnIn.
RecorderFactory cameraRecorderFactory(MediaPlatform *platform, LogoBurnInPtr logoBurnIn);

} // namespace orvendel
