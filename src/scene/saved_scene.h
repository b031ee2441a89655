// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "scene/saved_perspective.h"

#include <QList>
#include <QString>

namespace orvendel {

// A whole setup of the five perspective views and the recording folder, as
// stored in a scene file.
struct SavedScene
{
    static const QString currentFormat; // "Tarnwick.Scene"
    static constexpr qint64 currentVersion = 2;
    // The largest scene file that is written or read, in bytes (64 MiB).
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    QString format = currentFormat;
    qint64 version = currentVersion;
    QString quality;         // scene-wide resolution label
    QString destinationPath; // the folder for take folders
    QList<SavedPerspective> perspectives;

    bool operator==(const SavedScene &) const = default;
};

} // namespace orvendel
