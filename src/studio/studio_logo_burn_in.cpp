// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
    for (const int view : m_recorders.keys()) {
        const LogoOverlay &logo = viewAt(view).logo;
        if (!logo.isActive())
            continue;
        // A take cut short (a crash, a power cut) gets its logos burned in
        // at the next start: each active logo's picture stays with the take.
        keepTakeLogo(folder, fileNames.value(view), *logo.image);
        m_logoBurnIns[view] = std::make_unique<LogoBurnInRun>(
            m_services.logoBurnIn, QDir(folder).filePath(fileNames.value(view)), logo,
            m_services.monotonicMs);
    }
}

void Studio::followLogo(int view)
{
    if (!m_logosWhileRecording)
        return;
    if (const auto it = m_logoBurnIns.find(view); it != m_logoBurnIns.end())
        it->second->follow();
}

bool Studio::burnInLogo(int view, const RecorderEvent &saved)
{
    const auto it = m_logoBurnIns.find(view);
    if (it == m_logoBurnIns.end())
        return false;
    // The file's summary goes with its last report, after the logo.
    it->second->burnIn(weakCallback(
        this, [view, summary = saved.summary](Studio *studio, const LogoBurnInRun::Step &step) {
            studio->logoStep(view, step, summary);
        }));
    return true;
}

void Studio::logoStep(int view, const LogoBurnInRun::Step &step,
                      const std::optional<FileSummary> &summary)
{
    using Kind = LogoBurnInRun::Step::Kind;
    // Released: the file's reports reach no one.
    if (m_phase != Starting && m_phase != Recording && m_phase != Stopping)
        return;
    switch (step.kind) {
    case Kind::adding:
        qCInfo(lcStudio).noquote() << "View" << view << "logo:" << step.text;
        appendRecordingLog(viewName(view) + QStringLiteral(": ") + step.text);
        setState(view, step.text, ViewAddingLogo);
        m_logoSecondsLeft.insert(view, std::nullopt);
        // While other views record the status line stays theirs.
        if (m_activeCaptures.isEmpty())
            setMessage(addingLogosMessage());
        return;
    case Kind::progress:
        // The card and the status line only; the log has the start and the outcome.
        if (!m_logoSecondsLeft.contains(view))
            return;
        setState(view, step.text, ViewAddingLogo);
        m_logoSecondsLeft.insert(view, step.secondsLeft);
        if (m_activeCaptures.isEmpty())
            setMessage(addingLogosMessage());
        return;
    case Kind::saved:
    case Kind::failed:
        qCInfo(lcStudio).noquote() << "View" << view << "logo:" << step.text << "(done)";
        // The burn-in's outcome ends the file as a recorder's last report
        // would: saved, or failed with the original kept.
        m_logoBurnIns.erase(view);
        recorderEvent(view, RecorderEvent{step.kind == Kind::saved ? RecorderEvent::Kind::saved
                                                                   : RecorderEvent::Kind::failed,
                                          step.text, true, summary});
        return;
    }
}

} // namespace orvendel
