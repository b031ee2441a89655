#include "capture/camera_recorder_factory.h"

#include "capture/camera_recorder.h"
#include "capture/encoder_settings.h"

#include <QThreadPool>

namespace orvendel {

RecorderFactory cameraRecorderFactory(MediaPlatform *platform, LogoBurnInPtr logoBurnIn)
{
    // Which H.264 encoder this machine uses is found (and logged) once at
    // start-up, in the background: a hardware encoder is tried by encoding a
    // frame, which can take a moment.
    QThreadPool::globalInstance()->start([] { h264Encoder(); });
    return [platform, logoBurnIn = std::move(logoBurnIn)](int index) -> RecorderPtr {
        return std::make_shared<CameraRecorder>(index, platform, logoBurnIn);
    };
}

} // namespace orvendel
