// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/camera_recorder_factory.h"

#include "capture/camera_recorder.h"
#include "encoding/encoder_settings.h"

#include <QThreadPool>

namespace orvendel {

RecorderFactory cameraRecorderFactory(MediaPlatform *platform)
{
    // Which H.264 encoder this machine uses is found (and logged) once at
    // start-up, in the background: a hardware encoder is tried by encoding a
    // frame, which can take a moment.
    QThreadPool::globalInstance()->start([] { h264Encoder(); });
    return [platform](int index) -> RecorderPtr {
        return std::make_shared<CameraRecorder>(index, platform);
    };
}

} // namespace orvendel
