#include "studio/studio.h"

#include "platform/logging.h"
#include "platform/main_queue.h"
#include "studio/interrupted_takes.h"

#include <QDir>

namespace orvendel {

void Studio::prepareLogoBurnIns(const QString &folder, const QMap<int, QString> &fileNames)
{
    m_logoBurnIns.clear();
    m_logosWhileRecording = logoWhileRecordingRoom();
    for (const int slot : m_recorders.keys()) {
        const LogoOverlay &logo = slotAt(slot).logo;
        if (!logo.isActive())
            continue;
        // A take cut short (a crash, a power cut) gets its logos burned in
        // at the next start: each active logo's picture stays with the take.
        keepTakeLogo(folder, fileNames.value(slot), *logo.image);
        m_logoBurnIns[slot] = std::make_unique<LogoBurnInRun>(
            m_services.logoBurnIn, QDir(folder).filePath(fileNames.value(slot)), logo,
            m_services.monotonicMs);
    }
}

void Studio::followLogo(int slot)
{
    if (!m_logosWhileRecording)
        return;
    if (const auto it = m_logoBurnIns.find(slot); it != m_logoBurnIns.end())
        it->second->follow();
}

bool Studio::burnInLogo(int slot, const RecorderEvent &saved)
{
    const auto it = m_logoBurnIns.find(slot);
    if (it == m_logoBurnIns.end())
        return false;
    // The file's summary goes with its last report, after the logo.
    it->second->burnIn(weakCallback(
        this, [slot, summary = saved.summary](Studio *studio, const LogoBurnInRun::Step &step) {
            studio->logoStep(slot, step, summary);
        }));
    return true;
}

void Studio::logoStep(int slot, const LogoBurnInRun::Step &step,
                      const std::optional<FileSummary> &summary)
{
    using Kind = LogoBurnInRun::Step::Kind;
    // Released: the file's reports reach no one.
    if (m_phase != Starting && m_phase != Recording && m_phase != Stopping)
        return;
    switch (step.kind) {
    case Kind::adding:
        qCInfo(lcStudio).noquote() << "Slot" << slot << "logo:" << step.text;
        appendRecordingLog(viewName(slot) + QStringLiteral(": ") + step.text);
        setState(slot, step.text, SlotAddingLogo);
        m_logoSecondsLeft.insert(slot, std::nullopt);
        // While other views record the status line stays theirs.
        if (m_activeCaptures.isEmpty())
            setMessage(addingLogosMessage());
        return;
    case Kind::progress:
        // The card and the status line only; the log has the start and the outcome.
        if (!m_logoSecondsLeft.contains(slot))
            return;
        setState(slot, step.text, SlotAddingLogo);
        m_logoSecondsLeft.insert(slot, step.secondsLeft);
        if (m_activeCaptures.isEmpty())
            setMessage(addingLogosMessage());
        return;
    case Kind::saved:
    case Kind::failed:
        qCInfo(lcStudio).noquote() << "Slot" << slot << "logo:" << step.text << "(done)";
        // The burn-in's outcome ends the file as a recorder's last report
        // would: saved, or failed with the original kept.
        m_logoBurnIns.erase(slot);
        recorderEvent(slot, RecorderEvent{step.kind == Kind::saved ? RecorderEvent::Kind::saved
                                                                   : RecorderEvent::Kind::failed,
                                          step.text, true, summary});
        return;
    }
}

} // namespace orvendel
