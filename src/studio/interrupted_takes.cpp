// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/interrupted_takes.h"
#include "format/take_format.h"

#include "logo/logo_position.h"
#include "media/interrupted_movie.h"
#include "media/media_file_inspector.h"
#include "platform/logging.h"
#include "studio/recording_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <cmath>
#include <memory>
#include <vector>

namespace orvendel {

namespace {

const QString logName = take::logFileName;
const QString manifestName = take::manifestFileName;
const QString originalsName = take::originalsFolderName;

// The lines a take's log ends with when the take ended (well or not), and
// the one a finished interruption adds.
bool isClosingLine(const QString &line)
{
    // Drops the first space-separated field, the timestamp that completeTakes writes before each
    // line, and keeps the rest. For example, "<stamp> <text>" gives "<text>". A line with no space
    // gives an empty text.
    const QString text = line.section(QLatin1Char(' '), 1);
    return take::isClosingLogLine(text);
}

// Returns nullopt only when the log cannot be opened. An empty log, or one holding only newlines,
// gives an empty string.
std::optional<QString> lastLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The end of the log is enough: its lines are short.
    const qint64 tail = 64 * 1024;
    // Only the last line is used, so a first line cut in half by the seek does no harm.
    if (file.size() > tail)
        file.seek(file.size() - tail);
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

} // namespace

// A perspective of a take to finish, as its manifest names it. Outside the
// anonymous namespace: TakeRecovery's work list holds it.
struct RecoveredPerspective
{
    // A plain file name inside the take folder; perspectivesOf drops anything else.
    QString file;
    QString view;
    // "Off" means no logo is burned in, whether the manifest leaves the key out or there is no
    // manifest.
    QString logo = QStringLiteral("Off");
    // Raw text parsed only in nextLogo. A value that does not parse makes that movie's logo fail
    // and leaves the movie as it is.
    QString logoPosition;
    QString logoWidthFraction;
};

namespace {

using Perspective = RecoveredPerspective;

// Gives nullopt when the manifest is missing or unreadable, or when its top level is not a JSON
// object, which includes text that does not parse.
std::optional<QJsonObject> readManifest(const QString &folder)
{
    QFile file(QDir(folder).filePath(manifestName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The take's perspectives as its manifest lists them; without a readable
// manifest, its movies by name.
QList<Perspective> perspectivesOf(const QString &folder, const std::optional<QJsonObject> &manifest)
{
    QList<Perspective> list;
    if (manifest) {
        // A readable manifest without "cameras" gives an empty list, with no fallback to the
        // folder's movies.
        const QJsonArray cameras = manifest->value(QStringLiteral("cameras")).toArray();
        for (const auto &camera : cameras) {
            Perspective p;
            p.file = camera[QStringLiteral("file")].toString();
            p.view = camera[QStringLiteral("viewName")].toString();
            p.logo = camera[QStringLiteral("logo")].toString(QStringLiteral("Off"));
            p.logoPosition = camera[QStringLiteral("logoPosition")].toString();
            p.logoWidthFraction = camera[QStringLiteral("logoWidthFraction")].toString();
            // Only a plain file name inside the take folder.
            if (!p.file.isEmpty() && QFileInfo(p.file).fileName() == p.file &&
                p.file != QLatin1String(".") && p.file != QLatin1String(".."))
                list << p;
        }
        return list;
    }
    // The fallback takes every .mov in name order, and the view comes from the base name:
    // "Wide.mov" gives "Wide". Logo stays "Off", so these movies get no logo.
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name)) {
        Perspective p;
        p.file = name;
        p.view = QFileInfo(name).completeBaseName();
        list << p;
    }
    return list;
}

QDateTime lastWrite(const QString &folder, const QList<Perspective> &perspectives)
{
    // The newest modification time of the log and of every existing movie; an absent movie is
    // skipped.
    QDateTime latest = QFileInfo(QDir(folder).filePath(logName)).lastModified();
    for (const Perspective &p : perspectives) {
        const QFileInfo info(QDir(folder).filePath(p.file));
        if (info.exists() && info.lastModified() > latest)
            latest = info.lastModified();
    }
    return latest.toUTC();
}

// The first name not yet in dir. With base "Wide" and suffix S, that is "Wide"+S, then "Wide 2"+S,
// "Wide 3"+S, and so on.
QString freeName(const QDir &dir, const QString &base, const QString &suffix)
{
    QString name = base + suffix;
    for (int n = 2; dir.exists(name); ++n)
        name = base + QStringLiteral(" %1").arg(n) + suffix;
    return name;
}

QString secondsText(double seconds)
{
    // One decimal, for example 62.34 gives "62.3".
    return QString::number(seconds, 'f', 1);
}

} // namespace

// The movie's whole file name plus ".png" under the take's logos folder, for example
// <take>/<logos>/Wide.mov.png.
QString takeLogoPath(const QString &takeFolder, const QString &movieFile)
{
    return QDir(takeFolder)
        .filePath(take::logosFolderName + QLatin1Char('/') + movieFile + QStringLiteral(".png"));
}

void keepTakeLogo(const QString &takeFolder, const QString &movieFile, const QImage &image)
{
    const QString path = takeLogoPath(takeFolder, movieFile);
    // mkpath creates the logos folder first. If it fails, or the PNG cannot be written, this only
    // logs.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, "PNG"))
        qCWarning(lcStudio).noquote()
            << "The logo of" << movieFile << "could not be kept with the take.";
}

QList<InterruptedTake> TakeRecovery::find(const QString &recordingFolder, const QDateTime &now)
{
    QList<InterruptedTake> takes;
    const QDir root(recordingFolder);
    // A subfolder is listed only if it has both a log and a manifest, its log's last line can be
    // read and is not a closing line, and it has been quiet long enough.
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = root.filePath(name);
        const QString log = QDir(folder).filePath(logName);
        if (!QFileInfo::exists(log) || !QFileInfo::exists(QDir(folder).filePath(manifestName)))
            continue;
        const std::optional<QString> last = lastLine(log);
        if (!last || isClosingLine(*last))
            continue;
        const QList<Perspective> perspectives = perspectivesOf(folder, readManifest(folder));
        const QDateTime written = lastWrite(folder, perspectives);
        // For example, a last write at 12:00:05 and now at 12:00:12 gives 7 s, under quietSeconds,
        // so the take is skipped. A now before the last write gives a negative count and is
        // skipped too. With no valid time the take is listed.
        if (written.isValid() && written.secsTo(now) < quietSeconds)
            continue; // perhaps still recording
        InterruptedTake take;
        take.folder = folder;
        take.interruptedAt = written;
        for (const Perspective &p : perspectives) {
            const QString path = QDir(folder).filePath(p.file);
            // Only movies that exist and are not yet regular are counted as unfinished. moviesDone
            // uses this list to decide what the report calls finished.
            if (QFileInfo::exists(path) &&
                InterruptedMovie::stateOf(path) != InterruptedMovie::State::regular)
                take.unfinishedMovies << p.file;
        }
        takes << take;
    }
    return takes;
}

QString TakeRecovery::describe(const QList<InterruptedTake> &takes)
{
    // One line per take joined by newlines; no takes gives an empty string.
    QStringList lines;
    for (const InterruptedTake &take : takes)
        lines << QFileInfo(take.folder).fileName() + QStringLiteral(" (cut short at ") +
                     takeTimestamp(take.interruptedAt) + QStringLiteral(")");
    return lines.join(QLatin1Char('\n'));
}

// Filled on the worker thread, then read and extended on the main thread by moviesDone, nextLogo
// and completeTakes. notFinished and reasons are parallel: index i of reasons explains index i of
// notFinished.
struct TakeRecovery::TakeWork
{
    InterruptedTake take;
    std::optional<QJsonObject> manifest;
    QList<Perspective> perspectives;
    QStringList logLines; // without timestamps
    QStringList notFinished;
    QStringList reasons; // of each not finished
    QList<Perspective> logosDue;
};

// logos may be null; every logo that is due then fails in nextLogo.
TakeRecovery::TakeRecovery(LogoBurnIn *logos, QObject *parent) : QObject(parent), m_logos(logos) {}

TakeRecovery::~TakeRecovery() = default;

namespace {

// Rewrites one interrupted movie, on the worker thread. The log line for it,
// or none when there was nothing to do.
std::optional<QString> finishMovie(const QString &folder, const Perspective &p,
                                   std::optional<QString> &failed)
{
    const QDir dir(folder);
    const QString path = dir.filePath(p.file);
    const QString prefix = (p.view.isEmpty() ? p.file : p.view) + QStringLiteral(": ");
    // failed is set only through fail(), so a reason always comes with a returned line.
    failed.reset();
    // A missing movie gives no line and no failure.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // Killed before its first picture reached the file: nothing was lost,
    // but the log says so rather than count the file as finished.
    if (QFileInfo(path).size() == 0)
        return prefix + QStringLiteral("Nothing was recorded before the interruption; ") + p.file +
               QStringLiteral(" is empty.");
    const InterruptedMovie::State state = InterruptedMovie::stateOf(path);
    // An already regular movie needs no rewrite and is not logged.
    if (state == InterruptedMovie::State::regular)
        return std::nullopt;
    const auto fail = [&](const QString &why) {
        failed = why;
        qCWarning(lcStudio).noquote() << p.file << "could not be finished:" << why;
        return prefix + QStringLiteral("Could not be finished: ") + why + QLatin1Char(' ') +
               p.file + QStringLiteral(" is left as it was.");
    };
    if (state == InterruptedMovie::State::noIndex)
        return fail(QStringLiteral("The recording stopped before its first second was written; "
                                   "nothing in it can be read."));

    // A hidden name in the take folder; the UUID keeps it from clashing with a file already there.
    const QString temporary =
        dir.filePath(QStringLiteral(".finishing-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mov"));
    // A QString holds the reason it failed; otherwise it holds the Finished counts used below.
    const auto result = InterruptedMovie::finish(path, temporary);
    if (const QString *why = std::get_if<QString>(&result)) {
        QFile::remove(temporary); // our own unfinished copy, if any
        return fail(*why);
    }
    const auto &done = std::get<InterruptedMovie::Finished>(result);
    // The new movie must read to its end before the original makes way.
    const std::optional<MediaFileInfo> info = inspectMediaFile(temporary);
    // The rewrite counts only if a picture track is present exactly when pictures were kept, the
    // sound track count matches, and the duration is finite and within 0.5 s. For example, 62.3 s
    // written and 62.0 s read passes; 61.7 s fails.
    const bool reads = info && info->firstVideoTrack.has_value() == (done.pictureTracks > 0) &&
                       info->audioTrackCount == done.soundTracks &&
                       std::isfinite(info->durationSeconds) &&
                       std::abs(info->durationSeconds - done.seconds) < 0.5;
    if (!reads) {
        QFile::remove(temporary);
        return fail(QStringLiteral("The finished movie did not read back whole."));
    }
    // Each failure up to the first rename removes the temporary copy and leaves the interrupted
    // file untouched.
    if (!dir.mkpath(originalsName)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("The Originals folder cannot be created."));
    }
    const QDir originals(dir.filePath(originalsName));
    const QString aside =
        freeName(originals, QFileInfo(p.file).completeBaseName(), take::interruptedSuffix);
    // The original moves out first because QFile::rename does not replace an existing file. If the
    // second rename fails, the original is moved back, so path again holds the interrupted file.
    if (!QFile::rename(path, originals.filePath(aside))) {
        QFile::remove(temporary);
        return fail(QStringLiteral("The interrupted file cannot be moved to Originals."));
    }
    if (!QFile::rename(temporary, path)) {
        QFile::rename(originals.filePath(aside), path);
        QFile::remove(temporary);
        return fail(QStringLiteral("The finished movie cannot take the file's place."));
    }
    qCInfo(lcStudio).noquote() << "Finished" << path << done.seconds << "s," << done.fragmentsKept
                               << "fragments," << done.bytesLeftOut << "bytes left out";
    return prefix + QStringLiteral("Finished after the interruption: ") +
           secondsText(done.seconds) + QStringLiteral(" s, ") + QString::number(done.tracks) +
           QStringLiteral(" tracks; the interrupted file is kept as ") + originalsName +
           QLatin1Char('/') + aside + QLatin1Char('.');
}

} // namespace

void TakeRecovery::start(const QList<InterruptedTake> &takes, std::function<QDateTime()> clock)
{
    // A second start while one runs is ignored, together with its takes and clock.
    if (m_running)
        return;
    m_running = true;
    m_clock = std::move(clock);
    m_report = {};
    // Held by both the thread's function and the queued callback, so the work outlives whichever
    // of them ends last.
    auto work = std::make_shared<std::vector<TakeWork>>();
    for (const InterruptedTake &take : takes) {
        TakeWork w;
        w.take = take;
        w.manifest = readManifest(take.folder);
        w.perspectives = perspectivesOf(take.folder, w.manifest);
        work->push_back(std::move(w));
    }
    // Guards against this object being destroyed before the worker ends; the results are then
    // dropped on the main thread.
    QPointer<TakeRecovery> self(this);
    QThread *thread = QThread::create([work, self] {
        for (TakeWork &w : *work) {
            // A logo export cut short with the take (after it, or while it
            // followed the recording) leaves its hidden, unfinished movie;
            // the logo is burned in again below.
            const QDir takeDir(w.take.folder);
            // QDir::Hidden is needed to list names starting with a dot on platforms where those
            // are hidden.
            for (const QString &name : takeDir.entryList({QStringLiteral(".overlay-*.mov")},
                                                         QDir::Files | QDir::Hidden)) {
                if (!QFile::remove(takeDir.filePath(name)))
                    qCWarning(lcStudio) << "Cannot remove the unfinished logo export" << name;
            }
            for (const Perspective &p : std::as_const(w.perspectives)) {
                std::optional<QString> failed;
                if (const auto line = finishMovie(w.take.folder, p, failed)) {
                    w.logLines << *line;
                    if (failed) {
                        w.notFinished << p.file;
                        w.reasons << *failed;
                    }
                }
                const QString path = QDir(w.take.folder).filePath(p.file);
                // A logo is due on a movie that is whole and has none yet.
                if (!failed && p.logo != QLatin1String("Off") && QFileInfo(path).size() > 0 &&
                    InterruptedMovie::stateOf(path) == InterruptedMovie::State::regular &&
                    !QFileInfo::exists(
                        QDir(w.take.folder).filePath(originalsName + QLatin1Char('/') + p.file)))
                    w.logosDue << p;
            }
        }
        // Queued to qApp, the lambda runs on the main thread's event loop, where moviesDone and
        // the burn-ins belong.
        QMetaObject::invokeMethod(
            qApp,
            [self, work] {
                if (self)
                    self->moviesDone(work);
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("take-recovery"));
    // Frees the QThread object once its function has returned.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

// "finished" lists only movies that find saw unfinished and that did not fail now. A missing or
// already regular movie is in neither list. For example, take "T1" with Wide.mov failing for
// reason R gives "T1/Wide.mov: R".
void TakeRecovery::moviesDone(std::shared_ptr<std::vector<TakeWork>> work)
{
    m_work = std::move(work);
    for (const TakeWork &w : *m_work) {
        const QString takeName = QFileInfo(w.take.folder).fileName();
        for (qsizetype i = 0; i < w.notFinished.size(); ++i)
            m_report.notFinished << takeName + QLatin1Char('/') + w.notFinished.at(i) +
                                        QStringLiteral(": ") + w.reasons.at(i);
        for (const Perspective &p : w.perspectives) {
            if (!w.notFinished.contains(p.file) && w.take.unfinishedMovies.contains(p.file))
                m_report.finished << takeName + QLatin1Char('/') + p.file;
        }
    }
    // Starts the cursor that nextLogo walks take by take. With no due logos, completeTakes runs
    // before moviesDone returns.
    m_logoTake = 0;
    m_logoIndex = 0;
    nextLogo();
}

void TakeRecovery::nextLogo()
{
    // Skips takes whose due logos are used up. For example, logosDue sizes [0, 2] move the cursor
    // from (0, 0) to (1, 0).
    while (m_logoTake < m_work->size() && m_logoIndex >= (*m_work)[m_logoTake].logosDue.size()) {
        ++m_logoTake;
        m_logoIndex = 0;
    }
    if (m_logoTake >= m_work->size()) {
        completeTakes();
        return;
    }
    TakeWork &w = (*m_work)[m_logoTake];
    // The index advances before any burn-in, so the next call takes the following perspective.
    const Perspective p = w.logosDue.at(m_logoIndex++);
    const QString prefix = (p.view.isEmpty() ? p.file : p.view) + QStringLiteral(": ");
    const QString takeFile = QFileInfo(w.take.folder).fileName() + QLatin1Char('/') + p.file;
    const auto failed = [this, &w, prefix, takeFile](const QString &why) {
        w.logLines << prefix + QStringLiteral("Logo export failed: ") + why +
                          QStringLiteral(" Original kept.");
        m_report.logoFailures << takeFile + QStringLiteral(": ") + why;
    };
    QImage image(takeLogoPath(w.take.folder, p.file));
    const std::optional<LogoPosition> position = logoPositionFromRawValue(p.logoPosition);
    bool widthRead = false;
    const double width = p.logoWidthFraction.toDouble(&widthRead);
    // Any missing piece fails at once and moves on by recursion, so a run of such failures nests
    // that many calls.
    if (image.isNull() || !position || !widthRead || !m_logos) {
        failed(QStringLiteral("The logo's picture was not kept with the take."));
        nextLogo();
        return;
    }
    LogoOverlay overlay(image, p.logo, *position, width, true);
    QPointer<TakeRecovery> self(this);
    // The completion finds its take by index in m_work, which stays in place until completeTakes.
    const size_t take = m_logoTake;
    m_logos->apply(QDir(w.take.folder).filePath(p.file), overlay,
                   [self, take, prefix, takeFile](std::optional<QString> failure) {
                       if (!self)
                           return;
                       TakeWork &w = (*self->m_work)[take];
                       if (failure) {
                           w.logLines << prefix + QStringLiteral("Logo export failed: ") +
                                             *failure + QStringLiteral(" Original kept.");
                           self->m_report.logoFailures
                               << takeFile + QStringLiteral(": ") + *failure;
                       } else {
                           w.logLines << prefix + QStringLiteral("Logo added.");
                       }
                       // The next burn-in starts only from this completion, so burn-ins run one
                       // after another. This relies on apply's completion running exactly once.
                       self->nextLogo();
                   },
                   {});
}

void TakeRecovery::completeTakes()
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    for (TakeWork &w : *m_work) {
        // One time, taken once, stamps every line of every take.
        const QString stamp = takeTimestamp(now);
        QByteArray lines;
        for (const QString &line : std::as_const(w.logLines))
            lines += (stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8();
        // This last line is the closing line a finished interruption adds, so find no longer lists
        // the take.
        lines += (stamp + QLatin1Char(' ') + take::logInterruptedPrefix +
                  takeTimestamp(w.take.interruptedAt) + QStringLiteral("; files finished on ") +
                  stamp + QStringLiteral(".\n"))
                     .toUtf8();
        appendToExistingFile(QDir(w.take.folder).filePath(logName), lines);

        // The manifest says that the take was cut short, and what could not
        // be finished.
        if (w.manifest) {
            QJsonObject manifest = *w.manifest;
            QJsonArray unfinished;
            for (const QString &file : std::as_const(w.notFinished))
                unfinished.append(file);
            manifest[QStringLiteral("interrupted")] = QJsonObject{
                {QStringLiteral("at"), takeTimestamp(w.take.interruptedAt)},
                {QStringLiteral("filesFinished"), stamp},
                {QStringLiteral("notFinished"), unfinished},
            };
            // QSaveFile replaces the manifest only on commit, so a failed write leaves the old one
            // in place.
            QSaveFile file(QDir(w.take.folder).filePath(manifestName));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0 ||
                !file.commit())
                qCWarning(lcStudio).noquote()
                    << "The manifest of" << w.take.folder << "could not be completed.";
        }
    }
    // Cleared before the signal, so a slot receiving finished() can call start again.
    m_running = false;
    m_work.reset();
    emit finished(m_report);
}

} // namespace orvendel
