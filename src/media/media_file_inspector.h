// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/media_file_info.h"

#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

namespace orvendel {

// Reads a finished movie's tracks and duration with GstDiscoverer. Blocks the
// calling thread until the file has been read (or a timeout); call it on a
// worker queue, never on the main thread. None when the file cannot be read.
std::optional<MediaFileInfo> inspectMediaFile(const QString &path);

// The transform that makes a picture of naturalSize upright, for a GStreamer
// "image-orientation" tag value (rotate-90, flip-rotate-0, ...), in pixel
// coordinates with y growing downwards. Identity for unknown values.
QTransform orientationTransform(const QString &imageOrientation, const QSizeF &naturalSize);

} // namespace orvendel
