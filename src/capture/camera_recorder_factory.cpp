// Placeholder until the recorder lands.
#include "capture/camera_recorder_factory.h"

namespace orvendel {

RecorderFactory cameraRecorderFactory(MediaPlatform *)
{
    return [](int) -> RecorderPtr { return nullptr; };
}

} // namespace orvendel
