// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/capture_failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvendel {

// The whole content of a scene file. Only a regular file of at most
// SavedScene::maximumFileSize bytes is read; a folder, a pipe or a device is
// refused without being read, so loading can neither block nor read forever.
Result<QByteArray> readSceneFile(const QString &path);

// Replaces the file at path with data in one step: the data goes to a
// temporary file next to it first, so a failure leaves any existing file
// as it was.
std::optional<CaptureFailure> writeSceneFile(const QString &path, const QByteArray &data);

} // namespace orvendel
