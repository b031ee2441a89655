// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/app_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvendel {

AppInfo AppInfo::current()
{
    AppInfo info;
    info.identifier = QStringLiteral(ORVENDEL_IDENTIFIER);
    info.shortVersion = QStringLiteral(ORVENDEL_VERSION);
    // Compiled in, like the identifier: the environment does not choose
    // what the Help menu opens.
    info.manualURL = QStringLiteral(ORVENDEL_MANUAL_URL);
    info.supportURL = QStringLiteral(ORVENDEL_SUPPORT_URL);
    return info;
}

QString AppInfo::resourceFolder()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates{
        appDir + QStringLiteral("/../share/orvendel"),
        QStringLiteral(ORVENDEL_INSTALLED_RESOURCES),
        QStringLiteral(ORVENDEL_SOURCE_RESOURCES),
    };
    for (const QString &c : candidates) {
        if (QFileInfo(c).isDir())
            return QDir(c).canonicalPath();
    }
    return {};
}

} // namespace orvendel
