// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/recorder.h"

namespace orvendel {

class MediaPlatform;

// Makes the real recorders of the application on platform.
RecorderFactory cameraRecorderFactory(MediaPlatform *platform);

} // namespace orvendel
