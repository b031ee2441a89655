// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "format/take_format.h"
#include "studio/studio.h"

#include "platform/logging.h"
#include "platform/scheduler.h"
#include "studio/recording_log.h"
#include "studio/take_folder.h"
#include "studio/take_manifest.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace orvendel {

namespace {

// record() shows 5, the ticks show 4, 3, 2 and 1, and the tick that finds 1 starts the take after
// a further 150 ms: about five seconds in all.
constexpr int countdownStart = 5;
constexpr int countdownIntervalMs = 1000;
constexpr int startDelayMs = 150;
constexpr qint64 minimumFreeBytes = 1'000'000'000; // decimal: 1 GB

// Describes a view as it stands now; the microphone is the first device whose ID matches, else "No
// audio", and any source ID without the "screen:" prefix is listed as a camera.
TakeManifestPerspective manifestPerspective(const Studio &studio, int view, const QString &file)
{
    const View &current = studio.viewAt(view);
    const LogoOverlay &logo = current.logo;
    QString microphone = QStringLiteral("No audio");
    for (const auto &device : studio.microphones()) {
        if (device && device->uniqueID() == current.micID) {
            microphone = device->localizedName();
            break;
        }
    }
    TakeManifestPerspective p;
    p.file = file;
    // An inactive logo is listed as "Off", though its position and width fraction are still
    // written.
    p.logo = logo.isActive() ? logo.name : QStringLiteral("Off");
    p.logoPosition = rawValue(logo.position);
    p.logoWidthFraction = shortestDecimalText(logo.widthFraction);
    p.microphone = microphone;
    p.resolution = current.resolution;
    p.source = studio.sourceName(view);
    p.sourceType = current.sourceID.startsWith(QLatin1String("screen:")) ? QStringLiteral("screen")
                                                                         : QStringLiteral("camera");
    p.viewName = studio.viewName(view);
    return p;
}

} // namespace

void Studio::record()
{
    // A countdown starts only from Preview with at least one recorder; otherwise this does
    // nothing.
    if (m_phase != Preview)
        return;
    if (m_recorders.isEmpty())
        return;
    // An earlier countdown's timer is canceled before a new one replaces it.
    if (m_countdownTimer)
        m_countdownTimer->cancel();

    setPhase(Countdown);
    setCountdown(countdownStart);
    setMessage(QStringLiteral("Recording starts in ") + QString::number(countdownStart) +
               QStringLiteral("…"));

    // The timer holds the studio weakly; once the studio is gone a tick stops
    // its own timer.
    const QPointer<Studio> weak(this);
    // The task is filled into this shared slot only after repeating() returns; holding it weakly
    // keeps the callback from keeping its own task alive.
    auto self = std::make_shared<std::weak_ptr<ScheduledTask>>();
    m_countdownTimer = m_services.scheduler->repeating(countdownIntervalMs, [weak, self] {
        if (weak) {
            weak->countdownTick();
        } else if (auto task = self->lock()) {
            task->cancel();
        }
    });
    *self = m_countdownTimer;
}

void Studio::countdownTick()
{
    // A tick that finds the countdown already over or canceled only stops its timer.
    if (m_phase != Countdown || !m_countdown) {
        if (m_countdownTimer)
            m_countdownTimer->cancel();
        return;
    }
    const int n = *m_countdown;
    // At 1 the countdown clears to no value; beginRecording relies on that to tell a finished
    // countdown from a running one.
    if (n < 2) {
        if (m_countdownTimer)
            m_countdownTimer->cancel();
        m_countdownTimer.reset();
        setCountdown(std::nullopt);
        setMessage(QStringLiteral("Starting all sources…"));
        const QPointer<Studio> weak(this);
        // The start runs only if the studio still exists when the delay ends.
        m_services.scheduler->delayed(startDelayMs, [weak] {
            if (weak)
                weak->beginRecording();
        });
        return;
    }
    setCountdown(n - 1);
    setMessage(QStringLiteral("Recording starts in ") + QString::number(n - 1) +
               QStringLiteral("…"));
}

// Leaves the phase at Preview, so a start already scheduled returns at its phase check.
void Studio::cancelCountdown()
{
    if (m_phase != Countdown)
        return;
    if (m_countdownTimer)
        m_countdownTimer->cancel();
    m_countdownTimer.reset();
    setCountdown(std::nullopt);
    setPhase(Preview);
    setMessage(QStringLiteral("Countdown canceled. Ready when you are."));
}

void Studio::beginRecording()
{
    // A cancel in the short gap before the start, or a new countdown begun in
    // it, wins over this delayed call.
    if (m_phase != Countdown || m_countdown)
        return;

    // Each failure returns to Preview with a message; folders or files written before it stay on
    // disk.
    const auto fail = [this](const QString &description) {
        setPhase(Preview);
        setMessage(description);
    };

    // A fresh account may not have its videos folder yet. A folder the user
    // chose that has gone away is not made again: that fails below.
    if (!m_destination.isEmpty() && m_destination == defaultDestination() &&
        !QFileInfo::exists(m_destination) && !QDir().mkpath(m_destination))
        qCWarning(lcStudio) << "Cannot create the videos folder" << m_destination;

    // Without a free-space query the check is skipped; an answer that is ok but has no byte count
    // also passes.
    if (m_services.freeSpace) {
        const FreeSpaceAnswer space = m_services.freeSpace(m_destination);
        if (!space.ok)
            return fail(space.error);
        if (space.bytes && *space.bytes < minimumFreeBytes)
            return fail(QStringLiteral(
                "Less than 1 GB free. Choose another destination or free disk space."));
    }

    const QDateTime now = m_services.now();
    // Each take gets its own folder under the destination, named from the time and a fresh UUID.
    const QString folder = QDir(m_destination).filePath(takeFolderName(now, QUuid::createUuid()));
    if (const auto error = createFolder(folder))
        return fail(*error);

    const QMap<int, QString> fileNames = recordingFileNames();
    // Manifest entries, log lines and recorder starts all follow this ascending view order.
    const QList<int> viewOrder = m_recorders.keys(); // ascending

    TakeManifest takeManifest;
    takeManifest.path = QDir(folder).filePath(take::manifestFileName);
    takeManifest.created = takeTimestamp(m_services.now());
    for (const int view : viewOrder)
        takeManifest.perspectives.insert(view,
                                         manifestPerspective(*this, view, fileNames.value(view)));
    // Written now without picture counts; rewriteManifestWithPictures writes it again when the
    // counts exist.
    const QByteArray manifest =
        takeManifestJson(takeManifest.created, takeManifest.perspectives.values());
    if (const auto error = writeWholeFile(takeManifest.path, manifest))
        return fail(*error);

    const QString logPath = QDir(folder).filePath(take::logFileName);
    const QString header =
        recordingLogHeader(m_services.shortVersion, takeTimestamp(m_services.now()));
    if (const auto error = writeWholeFile(logPath, header.toUtf8()))
        return fail(*error);

    prepareLogoBurnIns(folder, fileNames);

    m_recordingLogURL = logPath;
    setLastTake(folder);

    // All state from a previous take is cleared before the phase becomes Starting.
    m_finished.clear();
    m_logoSecondsLeft.clear();
    m_failed = false;
    m_takeManifest = std::move(takeManifest);
    m_losingFrames.clear();
    m_warnedFrames.clear();
    m_lostPictureViews.clear();
    m_fileSummaries.clear();
    m_losingFramesMessage.clear();
    // One empty interruption per view, recording or not.
    setInterruptions(QStringList(viewCount, QString()));
    // The views whose captures have not yet ended: every view with a recorder.
    m_activeCaptures = QSet<int>(viewOrder.cbegin(), viewOrder.cend());
    m_stopRequested = false;
    setPhase(Starting);
    setStarted(m_services.now());
    watchFreeSpace();

    for (const int view : viewOrder) {
        appendRecordingLog(viewName(view) + QStringLiteral(": ") + sourceName(view) +
                           QStringLiteral("; resolution ") + viewAt(view).resolution +
                           QStringLiteral("; file ") + fileNames.value(view));
    }
    setMessage(QStringLiteral("Starting all sources…"));

    // A copy: a recorder's answer must not change the map under this loop.
    const QMap<int, RecorderPtr> recorders = m_recorders;
    const QMap<int, EncoderSettings> encoders = takeEncoderSettings();
    for (auto it = recorders.cbegin(); it != recorders.cend(); ++it) {
        // Each view shows Starting before its recorder is asked to record into its file in the
        // take folder.
        setState(it.key(), QStringLiteral("Starting…"), ViewStarting);
        it.value()->record(QDir(folder).filePath(fileNames.value(it.key())),
                           encoders.value(it.key()));
    }
}

void Studio::rewriteManifestWithPictures()
{
    // The manifest written at the start, with the counts of each file that
    // has them; written whole in place of the first one, which stays if the
    // new one cannot be written.
    if (!m_takeManifest || m_fileSummaries.isEmpty())
        return;
    // A copy, so the kept manifest stays as the start wrote it.
    TakeManifest manifest = *m_takeManifest;
    for (auto it = m_fileSummaries.cbegin(); it != m_fileSummaries.cend(); ++it) {
        // Counts for a view the manifest does not list are ignored.
        if (manifest.perspectives.contains(it.key()))
            manifest.perspectives[it.key()].pictures = it.value();
    }
    const QByteArray json = takeManifestJson(manifest.created, manifest.perspectives.values());
    // A failed rewrite only goes to the recording log; the take itself does not fail.
    if (const auto error = writeWholeFile(manifest.path, json))
        appendRecordingLog(QStringLiteral("Picture counts not added to Take.json: ") + *error);
}

} // namespace orvendel
