// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/scene_file.h"

#include "platform/logging.h"
#include "scene/saved_scene.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvendel {

namespace {

CaptureFailure tooLarge()
{
    return CaptureFailure{QStringLiteral("This scene file is too large.")};
}

CaptureFailure notAFile(bool folder)
{
    return CaptureFailure{folder ? QStringLiteral("The chosen item is a folder, not a scene file.")
                                 : QStringLiteral("The chosen item is not a regular file.")};
}

} // namespace

Result<QByteArray> readSceneFile(const QString &path)
{
    constexpr qint64 limit = SavedScene::maximumFileSize;

    // The size and kind first, without opening anything.
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isFile())
            return notAFile(info.isDir());
        if (info.size() > limit)
            return tooLarge();
    }

    // Opened without blocking, in case the path was swapped for a pipe since
    // it was looked at; the open file is checked again below.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return CaptureFailure{qt_error_string(errno)};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return CaptureFailure{file.errorString()};
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return CaptureFailure{qt_error_string(errno)};
    if (!S_ISREG(status.st_mode))
        return notAFile(S_ISDIR(status.st_mode));
    if (status.st_size > limit)
        return tooLarge();

    // Read in pieces up to the limit: some files report a size of 0 and are
    // longer. Capacity grows by doubling, so reading stays linear in the size.
    QByteArray data;
    data.reserve(qsizetype(status.st_size) + 1);
    std::vector<char> piece(1 << 20);
    for (;;) {
        const qint64 count = file.read(piece.data(), qint64(piece.size()));
        if (count < 0) {
            qCWarning(lcScene) << "scene file not readable:" << path << file.errorString();
            return CaptureFailure{file.errorString()};
        }
        if (count == 0)
            break;
        if (data.size() + count > limit)
            return tooLarge();
        if (data.capacity() < data.size() + count)
            data.reserve(std::max(data.size() + count, 2 * data.capacity()));
        data.append(piece.data(), count);
    }
    return data;
}

std::optional<CaptureFailure> writeSceneFile(const QString &path, const QByteArray &data)
{
    // Unbuffered, so that every write reaches the temporary file before
    // commit(): with a write buffer, a write that fails while commit() flushes
    // (a full disk, a file size limit) is not reported, and the existing file
    // would be replaced by a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return CaptureFailure{file.errorString()};
    // A short write is retried; the retry reports the error that stopped it.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            const QString error = file.errorString();
            qCWarning(lcScene) << "scene file not written:" << path << error;
            file.cancelWriting();
            return CaptureFailure{error};
        }
        written += count;
    }
    if (!file.commit()) {
        qCWarning(lcScene) << "scene file not written:" << path << file.errorString();
        return CaptureFailure{file.errorString()};
    }
    return std::nullopt;
}

} // namespace orvendel
