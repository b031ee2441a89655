// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "format/take_format.h"
#include "logo/logo_export_estimate.h"
#include "studio/picture_loss.h"
#include "studio/recording_log.h"
#include "studio/studio.h"

#include <algorithm>

namespace orvendel {

void Studio::stop()
{
    if (m_phase != Recording && m_phase != Starting)
        return;
    stopAll(QStringLiteral("User pressed Stop recording."),
            QStringLiteral("Finishing files. Keep the app open…"));
}

void Studio::stopAll(const QString &logLine, const QString &message)
{
    m_stopRequested = true;
    appendRecordingLog(logLine);
    setPhase(Stopping);
    setMessage(message);
    // Every recorder, capturing or not; one that has not started yet is
    // stopped when it reports that it is recording.
    const QMap<int, RecorderPtr> recorders = m_recorders;
    for (const auto &recorder : recorders)
        recorder->stop();
}

namespace {

Studio::ViewStatus viewStatus(RecorderEvent::Kind kind)
{
    switch (kind) {
    case RecorderEvent::Kind::recording:
    case RecorderEvent::Kind::losingFrames:
    case RecorderEvent::Kind::keepingUp:
        return Studio::ViewRecording;
    case RecorderEvent::Kind::captureEnded:
        return Studio::ViewFinalizing;
    case RecorderEvent::Kind::saved:
        return Studio::ViewSaved;
    case RecorderEvent::Kind::sourceError:
        return Studio::ViewSourceError;
    case RecorderEvent::Kind::failed:
    case RecorderEvent::Kind::unexpectedSize:
        return Studio::ViewFailed;
    }
    return Studio::ViewFailed;
}

} // namespace

void Studio::recorderDiagnostic(int view, const QString &text)
{
    appendRecordingLog(viewName(view) + QStringLiteral(": ") + text);
}

void Studio::recorderEvent(int view, const RecorderEvent &event)
{
    using Kind = RecorderEvent::Kind;
    const QString &status = event.text;
    bool done = event.done;
    const ViewStatus typed = viewStatus(event.kind);

    if (m_phase == Closing)
        return;

    const bool takeRunning = m_phase == Starting || m_phase == Recording || m_phase == Stopping;
    // Reports about a file being written mean nothing outside a take; they
    // never replace a view's state text.
    const bool framesReport = event.kind == Kind::losingFrames || event.kind == Kind::keepingUp;
    if (framesReport && !takeRunning)
        return;

    // A take's file with a logo due: the logo follows the recording, and
    // the file is not finished until its logo is in (studio_logo_burn_in.cpp).
    if (takeRunning && event.kind == Kind::recording)
        followLogo(view);
    if (takeRunning && done && event.kind == Kind::saved && burnInLogo(view, event))
        return;

    if (m_phase == Countdown) {
        setState(view, status, typed);
        if (!done)
            return;
        cancelCountdown();
        releaseCameras(QStringLiteral("Countdown canceled because a source failed: ") + status,
                       false);
        return;
    }

    if (!takeRunning) {
        setState(view, status, typed);
        if (done && m_phase == Opening && event.kind != Kind::saved) {
            // A source lost while the others still open: the previews do not
            // open as ready with it; its text stays on its card.
            m_failed = true;
            m_lostWhileOpening.insert(view);
            return;
        }
        if (done && event.kind != Kind::saved && m_phase == Preview)
            releaseCameras(QStringLiteral("Camera connection failed: ") + status, false);
        // While opening, each view's outcome is decided by its preparation.
        return;
    }

    const QString name = viewName(view);
    appendRecordingLog(name + QStringLiteral(": ") + status);
    if (event.summary)
        appendRecordingLog(name + QStringLiteral(": ") + fileSummaryLogText(*event.summary));

    if (framesReport) {
        framesReported(view, event.kind == Kind::losingFrames);
        return;
    }

    // A view whose capture has ended is in progress until its file's final
    // report (saved or failed, after any logo burn-in): a source error in
    // between is logged and shown, and does not end the view.
    if (done && event.kind == Kind::sourceError && !m_activeCaptures.contains(view) &&
        !m_finished.contains(view))
        done = false;

    if (event.kind == Kind::captureEnded) {
        framesEnded(view);
        m_activeCaptures.remove(view);
        if (!m_stopRequested) {
            m_failed = true;
            setInterruption(view,
                            QStringLiteral("Recording ended before Stop. See RecordingLog.txt."));
            appendRecordingLog(QStringLiteral("UNEXPECTED END in ") + name +
                               QStringLiteral(". Other active views remain recording."));
            setMessage(name +
                       QStringLiteral(" stopped unexpectedly. Other active views keep recording."));
        }
        setState(view, QStringLiteral("Finalizing recording…"), ViewFinalizing);
        if (!m_activeCaptures.isEmpty())
            return;
        setPhase(Stopping);
        setMessage(QStringLiteral("All sources have stopped. Finishing saved files…"));
        return;
    }

    if (done)
        fileFinished(view, event);
    else
        setState(view, status, typed);

    if (event.kind == Kind::sourceError) {
        m_failed = true;
        setInterruption(view, QStringLiteral("Source error. See RecordingLog.txt."));
        setMessage(QStringLiteral("Source error in ") + name +
                   QStringLiteral(". Other active views keep recording."));
        if (!done)
            return;
    }

    if (event.kind == Kind::recording && m_stopRequested) {
        // A late starter after Stop is stopped at once.
        if (const RecorderPtr recorder = m_recorders.value(view))
            recorder->stop();
    }

    if (done) {
        // The file's last report: a logo not burned in by now never is.
        m_logoBurnIns.erase(view);
        m_logoSecondsLeft.remove(view);
        m_finished.insert(view);
        m_activeCaptures.remove(view);
        if (event.kind != Kind::saved)
            m_failed = true;
    }

    if (m_phase == Starting) {
        bool waiting = false;
        for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it) {
            if (viewAt(it.key()).status != ViewRecording && m_activeCaptures.contains(it.key())) {
                waiting = true;
                break;
            }
        }
        if (!waiting) {
            setPhase(Recording);
            const QString recordingMessage =
                m_failed ? QStringLiteral("Some sources ended early. Remaining views are "
                                          "recording; see RecordingLog.txt.")
                         : QStringLiteral("Recording separate perspective files.");
            // A view that already loses frames keeps the status line.
            if (losingFramesShown())
                m_messageUnderLosingFrames = recordingMessage;
            else
                setMessage(recordingMessage);
        }
    }

    if (m_activeCaptures.isEmpty() && m_finished.size() < m_recorders.size()) {
        setPhase(Stopping);
        setMessage(QStringLiteral("Finishing saved files. Keep the app open…"));
    }

    if (m_finished.size() < m_recorders.size())
        return;

    // A view that lost pictures makes it a take with warnings; one whose
    // files kept up ends exactly as before.
    if (!m_lostPictureViews.isEmpty())
        m_failed = true;
    rewriteManifestWithPictures();
    m_losingFramesMessage.clear();
    appendRecordingLog(m_failed ? QString(take::logEndedWithWarnings)
                                : QString(take::logEndedSaved));
    setPhase(Preview);
    setStarted(std::nullopt);
    setMessage(m_failed
                   ? QStringLiteral("Take ended with warnings. Check per-view messages and "
                                    "RecordingLog.txt in the take folder.")
                   : QStringLiteral("All perspective files saved. You can record another take."));
}

void Studio::framesReported(int view, bool losing)
{
    // Only a file still being written can lose frames.
    if (!m_activeCaptures.contains(view))
        return;
    if (losing) {
        if (m_losingFrames.contains(view))
            return;
        m_losingFrames.insert(view);
        m_warnedFrames.insert(view);
        // A source error or an early end says more; it is not covered.
        const QString &shown = viewAt(view).interruption;
        if (shown.isEmpty() || isFramesWarning(shown))
            setInterruption(view, losingFramesWarning());
        emit losingFramesStarted(view);
    } else {
        if (!m_losingFrames.contains(view))
            return;
        framesEnded(view);
    }
    showLosingFrames();
}

void Studio::framesEnded(int view)
{
    if (!m_losingFrames.remove(view))
        return;
    // It did lose pictures: the card keeps saying so.
    if (viewAt(view).interruption == losingFramesWarning())
        setInterruption(view, lostFramesWarning());
    showLosingFrames();
}

bool Studio::losingFramesShown() const
{
    return !m_losingFramesMessage.isEmpty() && m_message == m_losingFramesMessage;
}

void Studio::showLosingFrames()
{
    const bool shown = losingFramesShown();
    if (m_losingFrames.isEmpty()) {
        if (shown)
            setMessage(m_messageUnderLosingFrames);
        m_losingFramesMessage.clear();
        return;
    }
    // While files are finished the status line says so; the cards and the
    // log still tell which view lost frames.
    if (m_phase != Starting && m_phase != Recording)
        return;
    if (!shown)
        m_messageUnderLosingFrames = m_message;
    QList<int> order(m_losingFrames.cbegin(), m_losingFrames.cend());
    std::sort(order.begin(), order.end());
    QList<QString> views;
    for (const int losing : std::as_const(order))
        views.append(viewName(losing));
    m_losingFramesMessage = losingFramesMessage(views);
    setMessage(m_losingFramesMessage);
}

QString Studio::addingLogosMessage() const
{
    QString message = QStringLiteral("Adding logos. Keep the app open until files finish.");
    // Only once every running export knows its time left.
    double longest = 0;
    for (const std::optional<double> &left : m_logoSecondsLeft) {
        if (!left)
            return message;
        longest = std::max(longest, *left);
    }
    if (m_logoSecondsLeft.isEmpty())
        return message;
    return message + QStringLiteral(" About ") + timeLeftText(longest) +
           QStringLiteral(" until every file is saved.");
}

void Studio::fileFinished(int view, const RecorderEvent &event)
{
    framesEnded(view);
    if (event.summary)
        m_fileSummaries.insert(view, *event.summary);
    QString text = event.text;
    if (!fileKeptUp(event.summary, m_warnedFrames.contains(view))) {
        m_lostPictureViews.insert(view);
        const QString lost = event.summary ? pictureLossText(*event.summary) : QString();
        if (event.kind == RecorderEvent::Kind::saved && !lost.isEmpty())
            text += QStringLiteral(" · ") + lost;
    }
    setState(view, text, viewStatus(event.kind));
}

} // namespace orvendel
