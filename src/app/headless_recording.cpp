// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/headless_recording.h"

#include "app/recover_command.h"
#include "platform/scheduler.h"
#include "studio/logo_renderer_burn_in.h"
#include "studio/picture_loss.h"
#include "studio/studio.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvendel {

namespace {
constexpr auto idle = Studio::Idle;
constexpr auto opening = Studio::Opening;
constexpr auto preview = Studio::Preview;
constexpr auto countdown = Studio::Countdown;
constexpr auto starting = Studio::Starting;
constexpr auto recording = Studio::Recording;
constexpr auto stopping = Studio::Stopping;

bool inTake(Studio::Phase phase)
{
    return phase == starting || phase == recording || phase == stopping;
}
} // namespace

HeadlessRecording::HeadlessRecording(Studio *studio, const CommandLine &line, QTextStream &out,
                                     QTextStream &err, QObject *parent)
    : QObject(parent), m_studio(studio), m_line(line), m_out(out), m_err(err)
{
    m_lastStates = m_studio->states();
    m_previousPhase = m_studio->phase();
    // Queued: the runner acts once the studio has finished the transition
    // (its message, log and sets included), never from inside it.
    connect(m_studio, &Studio::phaseChanged, this, &HeadlessRecording::onPhaseChanged,
            Qt::QueuedConnection);
    connect(m_studio, &Studio::messageChanged, this, &HeadlessRecording::onMessageChanged);
    // The window shows it in the status line before Record; here the
    // countdown starts at once, so it goes to stderr.
    connect(m_studio, &Studio::capacityWarningChanged, this, [this] {
        if (!m_quiet && !m_studio->capacityWarning().isEmpty())
            m_err << m_studio->capacityWarning() << Qt::endl;
    });
    connect(m_studio, &Studio::statesChanged, this, &HeadlessRecording::onStatesChanged);
    connect(m_studio, &Studio::screenPermissionPendingChanged, this,
            &HeadlessRecording::onScreenPermissionPendingChanged);
    connect(m_studio, &Studio::losingFramesStarted, this,
            &HeadlessRecording::onLosingFramesStarted);
}

HeadlessRecording::~HeadlessRecording()
{
    if (m_stopTimer)
        m_stopTimer->cancel();
}

void HeadlessRecording::start()
{
    if (m_studio->loadSceneFrom(m_line.scenePath) == Studio::SceneLoad::notLoaded) {
        fail(m_studio->message());
        return;
    }
    if (m_line.destination) {
        const QString folder = QDir(*m_line.destination).absolutePath();
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            fail(QStringLiteral("The recording folder could not be created: ") + folder);
            return;
        }
        m_studio->setDestination(folder);
    }
    // Takes cut short in this folder (a crash, a power cut) are finished
    // before the new one; one that cannot be is named and left.
    if (QFileInfo(m_studio->destination()).isDir()) {
        m_recoveryLogos = std::make_shared<LogoRendererBurnIn>();
        m_recovery = new RecoverCommand(m_studio->destination(), m_recoveryLogos.get(), m_out,
                                        m_err, true, this);
        connect(m_recovery, &RecoverCommand::done, this, [this] {
            if (m_stopAsked) {
                m_err << "Stopped before the take began." << Qt::endl;
                finish(couldNotStart);
                return;
            }
            openPreviews();
        });
        m_recovery->start();
        return;
    }
    openPreviews();
}

void HeadlessRecording::openPreviews()
{
    m_studio->openPreviews();
    if (m_studio->phase() == idle && !m_studio->screenPermissionPending())
        fail(m_studio->message()); // the setup did not pass validation
}

void HeadlessRecording::onScreenPermissionPendingChanged()
{
    // The system's dialog is open: what was said before it is shown now.
    if (m_studio->screenPermissionPending()) {
        printHeldMessage();
        return;
    }
    // The system's dialog was answered: a "no" (or a check that failed
    // after a "yes") leaves the studio idle with the reason as its message.
    if (!m_studio->screenPermissionPending() && m_studio->phase() == idle && !m_takeBegan)
        fail(m_studio->message());
}

void HeadlessRecording::requestStop()
{
    if (m_done)
        return;
    m_stopAsked = true;
    if (m_recovery && m_recovery->running())
        return; // stops once the files being finished are whole
    const Studio::Phase phase = m_studio->phase();
    if (phase == starting || phase == recording) {
        m_studio->stop();
    } else if (phase == countdown) {
        m_studio->cancelCountdown();
    } else if (phase == preview && !m_takeBegan) {
        m_err << "Stopped before the take began." << Qt::endl;
        releaseAndFinish(couldNotStart);
    } else if (phase == idle) {
        finish(couldNotStart);
    }
    // "opening": decided when previews are ready; "stopping"/"closing": under way.
}

void HeadlessRecording::onMessageChanged()
{
    // A message that comes while the studio is idle before the take may be
    // the reason the run cannot start, which goes to stderr alone: it is held
    // until the next message shows it was not.
    printHeldMessage();
    if (m_studio->phase() == idle && !m_takeBegan && !m_quiet) {
        m_heldMessage = m_studio->message();
        return;
    }
    printMessage(m_studio->message());
}

void HeadlessRecording::printHeldMessage()
{
    if (const std::optional<QString> held = std::exchange(m_heldMessage, std::nullopt))
        printMessage(*held);
}

namespace {

// Progress lines of the logo export: "Adding logo… 40% · 12 s left" on a
// view, "… About 30 s until every file is saved." on the status line.
bool isProgress(const QString &text)
{
    return text.startsWith(QStringLiteral("Adding logo…")) ||
           text.endsWith(QLatin1String(" until every file is saved."));
}

// The first progress line of a run is printed at once, later ones every
// this many milliseconds.
constexpr qint64 progressEveryMs = 10'000;

bool dueAgain(qint64 &printedAt, qint64 now)
{
    if (printedAt > 0 && now - printedAt < progressEveryMs)
        return false;
    printedAt = std::max<qint64>(now, 1);
    return true;
}

} // namespace

void HeadlessRecording::printMessage(const QString &message)
{
    if (m_quiet || message == m_lastMessage)
        return;
    if (!m_clock.isValid())
        m_clock.start();
    if (isProgress(message) && isProgress(m_lastMessage) &&
        !dueAgain(m_messageProgressPrintedAt, m_clock.elapsed()))
        return;
    if (!isProgress(message))
        m_messageProgressPrintedAt = 0;
    m_lastMessage = message;
    m_out << message << Qt::endl;
}

void HeadlessRecording::onStatesChanged()
{
    if (m_quiet)
        return;
    const QStringList states = m_studio->states();
    if (!m_clock.isValid())
        m_clock.start();
    m_progressPrintedAt.resize(states.size());
    for (int i = 0; i < states.size() && i < m_lastStates.size(); ++i) {
        const QString &state = states.at(i);
        if (state == m_lastStates.at(i))
            continue;
        if (!isProgress(state))
            m_progressPrintedAt[i] = 0;
        else if (!dueAgain(m_progressPrintedAt[i], m_clock.elapsed()))
            continue;
        m_out << "View " << (i + 1) << ": " << state << Qt::endl;
    }
    m_lastStates = states;
}

void HeadlessRecording::onLosingFramesStarted(int view)
{
    if (m_quiet)
        return;
    m_err << m_studio->viewName(view) << " is losing frames: this computer is not keeping up."
          << Qt::endl;
}

void HeadlessRecording::printLostPictures()
{
    QList<int> order(m_studio->lostPictureViews().cbegin(), m_studio->lostPictureViews().cend());
    std::sort(order.begin(), order.end());
    for (const int view : std::as_const(order)) {
        const auto summary = m_studio->fileSummaries().constFind(view);
        m_err << m_studio->viewName(view) << " lost pictures: ";
        if (summary == m_studio->fileSummaries().cend()) {
            m_err << "its file has no picture counts." << Qt::endl;
            continue;
        }
        const QString lost = pictureLossText(*summary);
        m_err << (lost.isEmpty() ? QStringLiteral("it fell behind while recording") : lost)
              << "; longest gap " << summary->longestGapMs << " ms." << Qt::endl;
    }
}

void HeadlessRecording::onPhaseChanged()
{
    const Studio::Phase previous = m_previousPhase;
    const Studio::Phase phase = m_studio->phase();
    if (phase == previous)
        return; // a later turn of the same transition
    m_previousPhase = phase;
    if (phase != idle)
        printHeldMessage();
    if (m_done)
        return;

    if (phase == preview && previous == opening) {
        if (m_stopAsked) {
            m_err << "Stopped before the take began." << Qt::endl;
            releaseAndFinish(couldNotStart);
            return;
        }
        m_folderBeforeTake = m_studio->lastTake();
        m_studio->record();
        if (m_studio->phase() != countdown) {
            m_err << m_studio->message() << Qt::endl;
            releaseAndFinish(couldNotStart);
        }
        return;
    }
    // A take whose every source failed at once ends in the same turn it
    // began: its folder tells.
    if (phase == preview && previous == countdown && m_studio->lastTake() != m_folderBeforeTake)
        m_takeBegan = true;
    if (phase == preview && previous == countdown && !m_takeBegan) {
        // Canceled, or the take start failed (free space, folder, files).
        m_err << m_studio->message() << Qt::endl;
        releaseAndFinish(couldNotStart);
        return;
    }
    if (phase == starting || phase == recording) {
        m_takeBegan = true;
        if (m_stopAsked) {
            m_studio->stop();
            return;
        }
        // Armed when the take starts, so that a source that never delivers
        // a picture cannot hold the run open; armed again once every source
        // records, which is after every file's first picture: each file
        // then ends at its own length (see recordersOfLength), to the frame,
        // and the stop only waits for that.
        if (m_line.seconds && (!m_stopTimer || phase == recording)) {
            if (m_stopTimer)
                m_stopTimer->cancel();
            const int ms = int(std::lround(*m_line.seconds * 1000.0));
            QPointer<Studio> studio(m_studio);
            m_stopTimer = m_studio->services().scheduler->delayed(ms, [studio] {
                if (studio && (studio->phase() == recording || studio->phase() == starting))
                    studio->stop();
            });
        }
        return;
    }
    if (phase == preview && (inTake(previous) || m_takeBegan)) {
        // The take is over: every file finished, logos burned in. Its final
        // message has been printed; the release says nothing more, and the
        // folder is the last line.
        m_quiet = true;
        printLostPictures();
        const std::optional<QString> folder = m_studio->lastTake();
        const int status = m_studio->failed() ? endedWithWarnings : allSaved;
        QPointer<HeadlessRecording> self(this);
        m_done = true;
        if (m_stopTimer)
            m_stopTimer->cancel();
        m_studio->releaseCameras(m_studio->message(), false, [self, folder, status] {
            if (!self)
                return;
            if (folder)
                self->m_out << "Take folder: " << *folder << Qt::endl;
            emit self->finished(status);
        });
        return;
    }
    if (phase == idle && !m_takeBegan) {
        // Permission denied, a view failed to open, or a source failed
        // during the countdown.
        fail(m_studio->message());
    }
}

void HeadlessRecording::fail(const QString &why)
{
    if (m_done)
        return;
    if (m_heldMessage != why)
        printHeldMessage();
    m_heldMessage.reset();
    m_err << why << Qt::endl;
    finish(couldNotStart);
}

void HeadlessRecording::releaseAndFinish(int status)
{
    if (m_done)
        return;
    m_done = true;
    if (m_stopTimer)
        m_stopTimer->cancel();
    if (m_studio->phase() == preview) {
        QPointer<HeadlessRecording> self(this);
        m_studio->releaseCameras(m_studio->message(), false, [self, status] {
            if (self)
                emit self->finished(status);
        });
        return;
    }
    emit finished(status);
}

void HeadlessRecording::finish(int status)
{
    if (m_done)
        return;
    printHeldMessage();
    m_done = true;
    emit finished(status);
}

RecorderFactory recordersOfLength(RecorderFactory make, double seconds)
{
    const auto length = qint64(std::llround(seconds * 1e9));
    return [make = std::move(make), length](int index) {
        RecorderPtr recorder = make(index);
        if (recorder)
            recorder->setFileLength(length);
        return recorder;
    };
}

void printSources(Studio *studio, QTextStream &out)
{
    for (const auto &camera : studio->cameras())
        out << "camera\t" << camera->uniqueID() << '\t' << camera->localizedName() << Qt::endl;
    for (const auto &screen : studio->screens())
        out << "screen\t" << screen.id() << '\t' << screen.name << Qt::endl;
    for (const auto &mic : studio->microphones())
        out << "microphone\t" << mic->uniqueID() << '\t' << mic->localizedName() << Qt::endl;
}

} // namespace orvendel
