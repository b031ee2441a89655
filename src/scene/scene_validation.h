// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/capture_failure.h"
#include "scene/saved_scene.h"

#include <optional>

namespace orvendel {

// Whether a decoded scene may replace the current setup: a known format and
// version, five perspectives with known resolution labels, no device used
// twice, at most one display, and no microphone on a view without a source.
// Names, logos and the recording folder are not looked at here.
std::optional<CaptureFailure> validate(const SavedScene &scene);

} // namespace orvendel
