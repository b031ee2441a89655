// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/saved_scene.h"

namespace orvendel {

const QString SavedScene::currentFormat = QStringLiteral("Tarnwick.Scene");

} // namespace orvendel
