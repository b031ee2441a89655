// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"

#include "platform/main_queue.h"

#include <QPointer>

namespace orvendel {

namespace {

// Counts outstanding closes; once armed and at zero, notifies once.
struct CloseGroup
{
    int outstanding = 0;
    bool armed = false;
    bool notified = false;
    std::function<void()> notify;

    void leave()
    {
        --outstanding;
        check();
    }
    void check()
    {
        if (armed && outstanding == 0 && !notified) {
            notified = true;
            notify();
        }
    }
};

} // namespace

void Studio::releaseCameras(const QString &finalMessage, bool resetStates,
                            std::function<void()> completion)
{
    // One release at a time; a second request is dropped with its completion.
    if (m_phase == Closing)
        return;
    setPhase(Closing);
    setMessage(QStringLiteral("Releasing cameras…"));

    // Kept alive here until the last close has completed, although the maps
    // are only emptied at the end.
    const QList<RecorderPtr> closing = m_recorders.values();
    m_releasing.assign(closing.cbegin(), closing.cend());

    const QPointer<Studio> weak(this);
    auto group = std::make_shared<CloseGroup>();
    group->notify = [weak, finalMessage, resetStates, completion = std::move(completion)] {
        // Always on a later turn of the main queue, also with nothing to close.
        onMainQueue([weak, finalMessage, resetStates, completion] {
            Studio *studio = weak.data();
            if (!studio)
                return;
            studio->setPreviewRecorders({});
            studio->setRecorders({});
            studio->m_pending.clear();
            studio->m_finished.clear();
            studio->m_logoSecondsLeft.clear();
            studio->m_logoBurnIns.clear(); // a follow not finished stops
            studio->m_activeCaptures.clear();
            studio->setStarted(std::nullopt);
            if (resetStates)
                studio->setStates(QStringList(viewCount, QStringLiteral("Not selected")));
            studio->setPhase(Idle);
            studio->setMessage(finalMessage);
            studio->m_releasing.clear(); // the recorders are destroyed here
            if (completion)
                completion();
        });
    };

    for (const RecorderPtr &recorder : closing) {
        ++group->outstanding;
        recorder->close([group] { group->leave(); });
    }
    group->armed = true;
    group->check();
}

void Studio::closePreviews()
{
    if (m_phase != Preview)
        return;
    releaseCameras(QStringLiteral("Change your selections or open previews again."), true);
}

void Studio::shutdownForQuit(std::function<void()> completion)
{
    if (m_phase == Countdown)
        cancelCountdown();
    releaseCameras(QStringLiteral("Cameras released. Closing Orvendel…"), false,
                   std::move(completion));
}

} // namespace orvendel
