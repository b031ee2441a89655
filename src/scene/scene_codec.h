// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/capture_failure.h"
#include "scene/saved_scene.h"

#include <QByteArray>

namespace orvendel {

// The JSON text of a scene: pretty printed, the keys of every object in
// ascending order, logo pictures as standard Base64.
QByteArray encodeScene(const SavedScene &scene);

// Reads a scene from JSON bytes. Unknown keys are ignored; a missing required
// key, a value of the wrong JSON type or data that is not valid Base64 makes
// the whole file unreadable, and the failure says where. No value is checked
// against what a scene may contain; that is validation's job.
Result<SavedScene> decodeScene(const QByteArray &bytes);

} // namespace orvendel
