// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

namespace orvendel {

// What the recorder and the logo export read back from a finished file.
struct VideoTrackInfo
{
    QSizeF naturalSize;            // not rotated by the transform
    QTransform preferredTransform; // rotation from the file's metadata
    double minFrameDuration = 0;   // seconds; 0 when unknown
    double nominalFrameRate = 0;   // frames per second; 0 when unknown
    QString codec;
};

struct MediaFileInfo
{
    std::optional<VideoTrackInfo> firstVideoTrack;
    int audioTrackCount = 0;
    double durationSeconds = 0; // NaN when unknown
    QList<QString> audioCodecs;
};

} // namespace orvendel
