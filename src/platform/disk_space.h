// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvendel {

// The free space of the volume that holds a folder.
struct FreeSpaceAnswer
{
    bool ok = true;              // false: the query failed, see error
    QString error;               // the platform's description of the failure
    std::optional<qint64> bytes; // none: the volume does not report a value
};

using FreeSpaceQuery = std::function<FreeSpaceAnswer(const QString &folder)>;

// QStorageInfo-based query used by the application.
FreeSpaceAnswer queryFreeSpace(const QString &folder);

} // namespace orvendel
