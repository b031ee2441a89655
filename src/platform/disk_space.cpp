// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/disk_space.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace orvendel {

// A missing folder and an unreadable volume both give ok false with a message; the first names
// only the folder's last component, the second the whole path.
FreeSpaceAnswer queryFreeSpace(const QString &folder)
{
    FreeSpaceAnswer answer;
    if (!QFileInfo::exists(folder)) {
        answer.ok = false;
        answer.error =
            QStringLiteral("The folder “%1” doesn’t exist.").arg(QFileInfo(folder).fileName());
        return answer;
    }
    QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady()) {
        answer.ok = false;
        answer.error = QStringLiteral("The volume of “%1” could not be read.").arg(folder);
        return answer;
    }
    const qint64 available = info.bytesAvailable();
    // A negative count leaves bytes empty, so the answer stays ok but carries no value.
    if (available >= 0)
        answer.bytes = available;
    return answer;
}

} // namespace orvendel
