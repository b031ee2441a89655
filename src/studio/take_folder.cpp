#include "studio/take_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace orvendel {

QString takeFolderName(const QDateTime &moment, const QUuid &uuid)
{
    const QString suffix = uuid.toString(QUuid::WithoutBraces).toUpper().left(6);
    return QStringLiteral("Orvendel_") +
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file “%1” couldn’t be saved: %2.")
            .arg(QFileInfo(path).fileName(), file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("The file “%1” couldn’t be saved: %2.")
            .arg(QFileInfo(path).fileName(), file.errorString());
    return std::nullopt;
}

} // namespace orvendel
