// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/media_file_info.h"

#include <QString>

#include <optional>

namespace orvendel {

// The hidden file beside the recording at path that an export writes:
// ".overlay-{UUID}.mov".
QString logoExportTemporaryPath(const QString &path);

// The last steps of every logo export, once the logo version is complete at
// temporary: it gets the recording's creation time, is checked against the
// recording (picture size, length, sound tracks), and takes the recording's
// place while the untouched recording moves to "Originals". The reason when
// it cannot; the caller removes temporary then.
std::optional<QString> placeLogoExport(const QString &path, const QString &temporary,
                                       const MediaFileInfo &recording);

} // namespace orvendel
