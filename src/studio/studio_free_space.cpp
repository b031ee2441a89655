// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"

#include "platform/logging.h"
#include "platform/main_queue.h"
#include "platform/scheduler.h"

#include <QPointer>

namespace orvendel {

void Studio::watchFreeSpace()
{
    if (!m_services.scheduler || !m_services.freeSpace || !m_lastTake)
        return;
    if (m_spaceWatch)
        m_spaceWatch->cancel();
    QPointer<Studio> weak(this);
    m_spaceWatch = m_services.scheduler->repeating(spaceCheckIntervalMs, [weak] {
        if (weak)
            weak->checkFreeSpace();
    });
}

void Studio::checkFreeSpace()
{
    // One query at a time; a slow disk skips a beat rather than piling up.
    if (m_spaceQueryRunning || !m_lastTake)
        return;
    m_spaceQueryRunning = true;
    QPointer<Studio> weak(this);
    m_services.runInBackground([weak, query = m_services.freeSpace, folder = *m_lastTake] {
        const FreeSpaceAnswer answer = query(folder);
        onMainQueue([weak, answer] {
            if (weak)
                weak->freeSpaceAnswered(answer);
        });
    });
}

void Studio::freeSpaceAnswered(const FreeSpaceAnswer &answer)
{
    m_spaceQueryRunning = false;
    if (m_phase != Starting && m_phase != Recording)
        return;
    if (!answer.ok || !answer.bytes || *answer.bytes >= lowSpaceBytes)
        return;
    qCWarning(lcStudio) << "Only" << *answer.bytes << "bytes free; stopping the take";
    // Stopped as Stop would, while every file still has room for its index.
    // The take counts as ended with warnings: it was cut short.
    m_failed = true;
    const QString why =
        QStringLiteral("The disk is almost full. The take was stopped to keep its files.");
    stopAll(why, why);
}

} // namespace orvendel
