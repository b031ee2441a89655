// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_renderer.h"
#include "format/take_format.h"

#include "logo/logo_export_pipeline.h"
#include "logo/logo_export_result.h"
#include "media/media_file_inspector.h"
#include "media/quicktime_movie.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvendel {

namespace {

namespace fs = std::filesystem;

// The files of a take are exported side by side, each on a thread of its
// own, so that they are all saved at about the same time and the parts of
// one export that keep a single core busy (reading, decoding, blending)
// overlap with another's encoding. More exports than cores wait for a free
// thread. The pool lives as long as the process.
QThreadPool &exportPool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("tarnwick.logo-export"));
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        threads->setThreadPriority(QThread::LowPriority);
        return threads;
    }();
    return *pool;
}

fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString describe(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// The copy must be on disk before the recording's name is given to the
// logo version.
std::error_code flushToDisk(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code error;
    if (::fsync(fd) != 0)
        error = {errno, std::generic_category()};
    ::close(fd);
    return error;
}

// Copies the untouched recording into Originals, then gives its name to the
// logo version. The recording stays where it was until the copy is whole.
std::optional<QString> replaceRecording(const QString &path, const QString &temporary)
{
    const QFileInfo recording(path);
    const fs::path folder =
        toPath(recording.absolutePath()) / toPath(QString(take::originalsFolderName));
    const fs::path original = folder / toPath(recording.fileName());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        qCWarning(lcLogo) << "Cannot create" << folder.c_str() << ":" << error.message().c_str();
        return describe(error);
    }
    const bool existed = fs::exists(fs::symlink_status(original, error));
    if (!fs::copy_file(toPath(path), original, fs::copy_options::none, error) || error) {
        qCWarning(lcLogo) << "Cannot copy the recording to" << original.c_str() << ":"
                          << error.message().c_str();
        // A partial copy is no original; one that was there before stays.
        if (!existed) {
            std::error_code ignored;
            fs::remove(original, ignored);
        }
        return describe(error ? error : std::make_error_code(std::errc::file_exists));
    }
    if ((error = flushToDisk(original)) || (error = flushToDisk(toPath(temporary)))) {
        qCWarning(lcLogo) << "Cannot flush"
                          << ":" << error.message().c_str();
        return describe(error);
    }
    fs::rename(toPath(temporary), toPath(path), error);
    if (error) {
        qCWarning(lcLogo) << "Cannot replace" << path << ":" << error.message().c_str();
        return describe(error);
    }
    return std::nullopt;
}

std::optional<QString> exportLogo(const QString &path, const LogoOverlay &overlay,
                                  const QString &temporary, const LogoRenderer::Progress &progress)
{
    if (!overlay.image || overlay.image->isNull())
        return QStringLiteral("Logo image is unavailable.");

    const std::optional<MediaFileInfo> recording = inspectMediaFile(path);
    if (!recording || !recording->firstVideoTrack)
        return QStringLiteral("The original file has no readable video track.");
    const VideoTrackInfo &track = *recording->firstVideoTrack;

    const QRectF upright =
        track.preferredTransform.mapRect(QRectF(QPointF(0, 0), track.naturalSize));
    const double w = upright.width();
    const double h = upright.height();
    const double duration = recording->durationSeconds;
    if (!std::isfinite(w) || !std::isfinite(h) || w == 0 || h == 0 || !std::isfinite(duration) ||
        !(duration > 0))
        return QStringLiteral("The original video's size or duration is invalid.");
    const double width = std::abs(w);
    const double height = std::abs(h);

    LogoExportJob job;
    job.source = path;
    job.target = temporary;
    job.overlay = overlay;
    job.orientation = track.preferredTransform;
    job.upright = QSize(int(std::lround(width)), int(std::lround(height)));
    job.frameDuration = exportFrameDuration(track);
    job.durationSeconds = duration;
    job.timecode = QuickTimeMovie::readTimecode(path);
    qCInfo(lcLogo) << "Burning logo into" << path << "at" << job.upright << "frame duration"
                   << job.frameDuration;

    const auto reportProgress = [&progress](double fraction) {
        if (progress)
            onMainQueue([progress, fraction] { progress(fraction); });
    };
    if (std::optional<QString> failure = runLogoExport(job, reportProgress))
        return failure;
    return placeLogoExport(path, temporary, *recording);
}

} // namespace

QString logoExportTemporaryPath(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QDir(folder).filePath(QStringLiteral(".overlay-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 QStringLiteral(".mov"));
}

std::optional<QString> placeLogoExport(const QString &path, const QString &temporary,
                                       const MediaFileInfo &recording)
{
    const VideoTrackInfo &track = *recording.firstVideoTrack;
    const QRectF upright =
        track.preferredTransform.mapRect(QRectF(QPointF(0, 0), track.naturalSize));
    const double width = std::abs(upright.width());
    const double height = std::abs(upright.height());
    const double duration = recording.durationSeconds;
    // The muxer stamps its own moment of writing; the movie was made when
    // the recording was.
    if (const std::optional<quint64> created = QuickTimeMovie::readCreationTime(path)) {
        if (!QuickTimeMovie::writeCreationTime(temporary, *created))
            qCWarning(lcLogo) << "Cannot give" << temporary << "the recording's creation time";
    }

    const std::optional<MediaFileInfo> result = inspectMediaFile(temporary);
    const bool passes = result && result->firstVideoTrack &&
                        std::abs(result->firstVideoTrack->naturalSize.width() - width) < 2 &&
                        std::abs(result->firstVideoTrack->naturalSize.height() - height) < 2 &&
                        std::abs(result->durationSeconds - duration) < 0.25 &&
                        result->audioTrackCount == recording.audioTrackCount;
    if (!passes) {
        if (result)
            qCWarning(lcLogo) << "Export check failed:"
                              << (result->firstVideoTrack ? result->firstVideoTrack->naturalSize
                                                          : QSizeF())
                              << result->durationSeconds << "s" << result->audioTrackCount
                              << "audio; expected" << QSizeF(width, height) << duration << "s"
                              << recording.audioTrackCount;
        return QStringLiteral("The logo export failed its duration or track check.");
    }

    return replaceRecording(path, temporary);
}

namespace LogoRenderer {

void apply(const QString &path, const LogoOverlay &overlay, Completion completion,
           Progress progress)
{
    // The export keeps its own copies: later changes of the view's logo do not
    // reach it.
    exportPool().start(
        [path, overlay, completion = std::move(completion), progress = std::move(progress)] {
            const QString temporary = logoExportTemporaryPath(path);
            std::optional<QString> failure = exportLogo(path, overlay, temporary, progress);
            if (failure) {
                qCWarning(lcLogo) << "Logo export of" << path << "failed:" << *failure;
                QFile::remove(temporary);
            } else {
                qCInfo(lcLogo) << "Logo burned into" << path;
            }
            onMainQueue([completion, failure] {
                if (completion)
                    completion(failure);
            });
        });
}

} // namespace LogoRenderer

} // namespace orvendel
