#include "capture/camera_recorder_factory.h"

#include "capture/camera_recorder.h"

namespace orvendel {

RecorderFactory cameraRecorderFactory(MediaPlatform *platform)
{
    return [platform](int index) -> RecorderPtr {
        return std::make_shared<CameraRecorder>(index, platform);
    };
}

} // namespace orvendel
