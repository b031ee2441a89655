// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvendel {

// "Orvendel_" + local yyyy-MM-dd_HH-mm-ss + "_" + the first six characters of
// the UUID's upper-case canonical text.
QString takeFolderName(const QDateTime &moment, const QUuid &uuid);

// Creates path with every missing parent; an existing folder is fine. On
// failure, the platform's description of the error.
std::optional<QString> createFolder(const QString &path);

// Writes bytes as the whole content of path, replacing any file there; the
// old content stays until the new one is complete. On failure, the platform's
// description of the error.
std::optional<QString> writeWholeFile(const QString &path, const QByteArray &bytes);

} // namespace orvendel
