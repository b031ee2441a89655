#include "studio/studio.h"

namespace orvendel {

void Studio::stop()
{
    if (m_phase != QLatin1String("recording") && m_phase != QLatin1String("starting"))
        return;
    stopAll(QStringLiteral("User pressed Stop recording."),
            QStringLiteral("Finishing files. Keep the app open…"));
}

void Studio::stopAll(const QString &logLine, const QString &message)
{
    m_stopRequested = true;
    appendRecordingLog(logLine);
    setPhase(QStringLiteral("stopping"));
    setMessage(message);
    // Every recorder, capturing or not; one that has not started yet is
    // stopped when its "Recording" arrives.
    const QMap<int, RecorderPtr> recorders = m_recorders;
    for (const auto &recorder : recorders)
        recorder->stop();
}

void Studio::event(int slot, const QString &status, bool reportedDone)
{
    bool done = reportedDone;
    if (m_phase == QLatin1String("closing"))
        return;

    if (m_phase == QLatin1String("countdown")) {
        setState(slot, status);
        if (!done)
            return;
        cancelCountdown();
        releaseCameras(QStringLiteral("Countdown canceled because a source failed: ") + status,
                       false);
        return;
    }

    const bool takeRunning = m_phase == QLatin1String("starting") ||
                             m_phase == QLatin1String("recording") ||
                             m_phase == QLatin1String("stopping");
    if (!takeRunning) {
        setState(slot, status);
        if (done && m_phase == QLatin1String("opening") &&
            !status.startsWith(QLatin1String("Saved:"))) {
            // A source lost while the others still open: the previews do not
            // open as ready with it; its text stays on its card.
            m_failed = true;
            m_lostWhileOpening.insert(slot);
            return;
        }
        if (done && !status.startsWith(QLatin1String("Saved:")) &&
            m_phase == QLatin1String("preview"))
            releaseCameras(QStringLiteral("Camera connection failed: ") + status, false);
        // While opening, each slot's outcome is decided by its preparation.
        return;
    }

    const QString view = viewName(slot);
    appendRecordingLog(view + QStringLiteral(": ") + status);

    // A slot whose capture has ended is in progress until its file's final
    // report (saved or failed, after any logo burn-in): a source error in
    // between is logged and shown, and does not end the slot.
    if (done && status.startsWith(QLatin1String("Camera error:")) &&
        !m_activeCaptures.contains(slot) && !m_finished.contains(slot))
        done = false;

    if (status.startsWith(QLatin1String("Capture ended:"))) {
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
        setState(slot, QStringLiteral("Finalizing recording…"));
        if (!m_activeCaptures.isEmpty())
            return;
        setPhase(QStringLiteral("stopping"));
        setMessage(QStringLiteral("All sources have stopped. Finishing saved files…"));
        return;
    }

    setState(slot, status);

    if (status.startsWith(QLatin1String("Camera error:"))) {
        m_failed = true;
        setInterruption(slot, QStringLiteral("Source error. See RecordingLog.txt."));
        setMessage(QStringLiteral("Source error in ") + view +
                   QStringLiteral(". Other active views keep recording."));
        if (!done)
            return;
    }

    if (status == QLatin1String("Recording") && m_stopRequested) {
        // A late starter after Stop is stopped at once.
        if (const RecorderPtr recorder = m_recorders.value(slot))
            recorder->stop();
    }

    if (status == QStringLiteral("Adding logo…")) {
        if (!m_activeCaptures.isEmpty())
            return;
        setMessage(QStringLiteral("Adding logos. Keep the app open until files finish."));
        return;
    }

    if (done) {
        m_finished.insert(slot);
        m_activeCaptures.remove(slot);
        if (!status.startsWith(QLatin1String("Saved:")))
            m_failed = true;
    }

    if (m_phase == QLatin1String("starting")) {
        bool waiting = false;
        for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it) {
            if (m_states.at(it.key()) != QLatin1String("Recording") &&
                m_activeCaptures.contains(it.key())) {
                waiting = true;
                break;
            }
        }
        if (!waiting) {
            setPhase(QStringLiteral("recording"));
            setMessage(m_failed ? QStringLiteral(
                                      "Some sources ended early. Remaining views are recording; "
                                      "see RecordingLog.txt.")
                                : QStringLiteral("Recording separate perspective files."));
        }
    }

    if (m_activeCaptures.isEmpty() && m_finished.size() < m_recorders.size()) {
        setPhase(QStringLiteral("stopping"));
        setMessage(QStringLiteral("Finishing saved files. Keep the app open…"));
    }

    if (m_finished.size() < m_recorders.size())
        return;

    appendRecordingLog(m_failed ? QStringLiteral("Take ended with warnings/errors.")
                                : QStringLiteral("All perspective files saved."));
    setPhase(QStringLiteral("preview"));
    setStarted(std::nullopt);
    setMessage(m_failed
                   ? QStringLiteral("Take ended with warnings. Check per-view messages and "
                                    "RecordingLog.txt in the take folder.")
                   : QStringLiteral("All perspective files saved. You can record another take."));
}

} // namespace orvendel
