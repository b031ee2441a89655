// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/take_folder.h"
#include "format/take_format.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace orvendel {

QString takeFolderName(const QDateTime &moment, const QUuid &uuid)
{
    const QString suffix = uuid.toString(QUuid::WithoutBraces).toUpper().left(6);
    return take::takeFolderPrefix +
           moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral("_") + suffix;
}

std::optional<QString> createFolder(const QString &path)
{
    std::error_code error;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::filesystem::create_directories(native, error);
    if (!error && std::filesystem::is_directory(native, error))
        return std::nullopt;
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return QStringLiteral("The folder “%1” couldn’t be created: %2.")
        .arg(QFileInfo(path).fileName(), QString::fromStdString(error.message()));
}

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &bytes)
{
    const auto failure = [&path](const QString &error) {
        return QStringLiteral("The file “%1” couldn’t be saved: %2.")
            .arg(QFileInfo(path).fileName(), error);
    };
    // Unbuffered, so that every write reaches the temporary file before
    // commit(): with a write buffer, a write that fails while commit()
    // flushes (a full disk, a file size limit) is not reported, and the
    // existing file would be replaced by a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(file.errorString());
    // A short write is retried; the retry reports the error that stopped it.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            return failure(error);
        }
        written += count;
    }
    if (!file.commit())
        return failure(file.errorString());
    return std::nullopt;
}

} // namespace orvendel
