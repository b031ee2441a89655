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

Studio::SlotStatus slotStatus(RecorderEvent::Kind kind)
{
    switch (kind) {
    case RecorderEvent::Kind::recording:
    case RecorderEvent::Kind::losingFrames:
    case RecorderEvent::Kind::keepingUp:
        return Studio::SlotRecording;
    case RecorderEvent::Kind::captureEnded:
        return Studio::SlotFinalizing;
    case RecorderEvent::Kind::saved:
        return Studio::SlotSaved;
    case RecorderEvent::Kind::sourceError:
        return Studio::SlotSourceError;
    case RecorderEvent::Kind::failed:
    case RecorderEvent::Kind::unexpectedSize:
        return Studio::SlotFailed;
    }
    return Studio::SlotFailed;
}

} // namespace

void Studio::recorderDiagnostic(int slot, const QString &text)
{
    appendRecordingLog(viewName(slot) + QStringLiteral(": ") + text);
}

void Studio::recorderEvent(int slot, const RecorderEvent &event)
{
    using Kind = RecorderEvent::Kind;
    const QString &status = event.text;
    bool done = event.done;
    const SlotStatus typed = slotStatus(event.kind);

    if (m_phase == Closing)
        return;

    const bool takeRunning = m_phase == Starting || m_phase == Recording || m_phase == Stopping;
    // Reports about a file being written mean nothing outside a take; they
    // never replace a slot's state text.
    const bool framesReport = event.kind == Kind::losingFrames || event.kind == Kind::keepingUp;
    if (framesReport && !takeRunning)
        return;

    // A take's file with a logo due: the logo follows the recording, and
    // the file is not finished until its logo is in (studio_logo_burn_in.cpp).
    if (takeRunning && event.kind == Kind::recording)
        followLogo(slot);
    if (takeRunning && done && event.kind == Kind::saved && burnInLogo(slot, event))
        return;

    if (m_phase == Countdown) {
        setState(slot, status, typed);
        if (!done)
            return;
        cancelCountdown();
        releaseCameras(QStringLiteral("Countdown canceled because a source failed: ") + status,
                       false);
        return;
    }

    if (!takeRunning) {
        setState(slot, status, typed);
        if (done && m_phase == Opening && event.kind != Kind::saved) {
            // A source lost while the others still open: the previews do not
            // open as ready with it; its text stays on its card.
            m_failed = true;
            m_lostWhileOpening.insert(slot);
            return;
        }
        if (done && event.kind != Kind::saved && m_phase == Preview)
            releaseCameras(QStringLiteral("Camera connection failed: ") + status, false);
        // While opening, each slot's outcome is decided by its preparation.
        return;
    }

    const QString view = viewName(slot);
    appendRecordingLog(view + QStringLiteral(": ") + status);
    if (event.summary)
        appendRecordingLog(view + QStringLiteral(": ") + fileSummaryLogText(*event.summary));

    if (framesReport) {
        framesReported(slot, event.kind == Kind::losingFrames);
        return;
    }

    // A slot whose capture has ended is in progress until its file's final
    // report (saved or failed, after any logo burn-in): a source error in
    // between is logged and shown, and does not end the slot.
    if (done && event.kind == Kind::sourceError && !m_activeCaptures.contains(slot) &&
        !m_finished.contains(slot))
        done = false;

    if (event.kind == Kind::captureEnded) {
        framesEnded(slot);
        m_activeCaptures.remove(slot);
        if (!m_stopRequested) {
            m_failed = true;
            setInterruption(slot,
                            QStringLiteral("Recording ended before Stop. See RecordingLog.txt."));
            appendRecordingLog(QStringLiteral("UNEXPECTED END in ") + view +
                               QStringLiteral(". Other active views remain recording."));
            setMessage(view +
                       QStringLiteral(" stopped unexpectedly. Other active views keep recording."));
        }
        setState(slot, QStringLiteral("Finalizing recording…"), SlotFinalizing);
        if (!m_activeCaptures.isEmpty())
            return;
        setPhase(Stopping);
        setMessage(QStringLiteral("All sources have stopped. Finishing saved files…"));
        return;
    }

    if (done)
        fileFinished(slot, event);
    else
        setState(slot, status, typed);

    if (event.kind == Kind::sourceError) {
        m_failed = true;
        setInterruption(slot, QStringLiteral("Source error. See RecordingLog.txt."));
        setMessage(QStringLiteral("Source error in ") + view +
                   QStringLiteral(". Other active views keep recording."));
        if (!done)
            return;
    }

    if (event.kind == Kind::recording && m_stopRequested) {
        // A late starter after Stop is stopped at once.
        if (const RecorderPtr recorder = m_recorders.value(slot))
            recorder->stop();
    }

    if (done) {
        // The file's last report: a logo not burned in by now never is.
        m_logoBurnIns.erase(slot);
        m_logoSecondsLeft.remove(slot);
        m_finished.insert(slot);
        m_activeCaptures.remove(slot);
        if (event.kind != Kind::saved)
            m_failed = true;
    }

    if (m_phase == Starting) {
        bool waiting = false;
        for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it) {
            if (slotAt(it.key()).status != SlotRecording && m_activeCaptures.contains(it.key())) {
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
    if (!m_lostPictureSlots.isEmpty())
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

void Studio::framesReported(int slot, bool losing)
{
    // Only a file still being written can lose frames.
    if (!m_activeCaptures.contains(slot))
        return;
    if (losing) {
        if (m_losingFrames.contains(slot))
            return;
        m_losingFrames.insert(slot);
        m_warnedFrames.insert(slot);
        // A source error or an early end says more; it is not covered.
        const QString &shown = slotAt(slot).interruption;
        if (shown.isEmpty() || isFramesWarning(shown))
            setInterruption(slot, losingFramesWarning());
        emit losingFramesStarted(slot);
    } else {
        if (!m_losingFrames.contains(slot))
            return;
        framesEnded(slot);
    }
    showLosingFrames();
}

void Studio::framesEnded(int slot)
{
    if (!m_losingFrames.remove(slot))
        return;
    // It did lose pictures: the card keeps saying so.
    if (slotAt(slot).interruption == losingFramesWarning())
        setInterruption(slot, lostFramesWarning());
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

void Studio::fileFinished(int slot, const RecorderEvent &event)
{
    framesEnded(slot);
    if (event.summary)
        m_fileSummaries.insert(slot, *event.summary);
    QString text = event.text;
    if (!fileKeptUp(event.summary, m_warnedFrames.contains(slot))) {
        m_lostPictureSlots.insert(slot);
        const QString lost = event.summary ? pictureLossText(*event.summary) : QString();
        if (event.kind == RecorderEvent::Kind::saved && !lost.isEmpty())
            text += QStringLiteral(" · ") + lost;
    }
    setState(slot, text, slotStatus(event.kind));
}

} // namespace orvendel
