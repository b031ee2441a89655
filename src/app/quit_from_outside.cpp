// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"

#include "app/take_inhibitor.h"
#include "app/unix_signal_watcher.h"
#include "platform/logging.h"

#include <csignal>

namespace orvendel {

namespace {

bool takeRuns(Studio::Phase phase)
{
    return phase == Studio::Starting || phase == Studio::Recording || phase == Studio::Stopping;
}

} // namespace

void AppDelegate::followStudio()
{
    // Queued: a quit continues only once the studio has finished the step
    // that changed its phase (the take's last log line and message included).
    connect(m_studio, &Studio::phaseChanged, this, &AppDelegate::continueQuitWhenSafe,
            Qt::QueuedConnection);
    connect(m_studio, &Studio::phaseChanged, this, &AppDelegate::holdTakeLocks);
}

void AppDelegate::watchForQuitFromOutside()
{
    if (m_quitSignals)
        return;
    // A logout sends SIGTERM (or SIGHUP with the terminal); Ctrl+C SIGINT.
    m_quitSignals = new UnixSignalWatcher({SIGTERM, SIGINT, SIGHUP}, this);
    connect(m_quitSignals, &UnixSignalWatcher::received, this, [this](int number) {
        qCInfo(lcApp) << "Signal" << number << "received; quitting once the files are safe";
        quitWhenSafe();
    });
    m_takeLocks = new TakeInhibitor(this);
    connect(m_takeLocks, &TakeInhibitor::shutdownComing, this, &AppDelegate::quitWhenSafe);
    holdTakeLocks();
}

void AppDelegate::holdTakeLocks()
{
    if (!m_takeLocks)
        return;
    if (takeRuns(m_studio->phase()))
        m_takeLocks->hold();
    else
        m_takeLocks->release();
}

void AppDelegate::quitWhenSafe()
{
    if (m_terminationReady || m_terminationPending)
        return;
    m_quitRequested = true;
    continueQuitWhenSafe();
}

void AppDelegate::continueQuitWhenSafe()
{
    if (!m_quitRequested || m_terminationReady || m_terminationPending)
        return;
    const Studio::Phase phase = m_studio->phase();
    if (phase == Studio::Starting || phase == Studio::Recording) {
        // As Stop would; the quit goes on when the take has ended.
        m_studio->stop();
        return;
    }
    if (phase == Studio::Stopping || phase == Studio::Opening || phase == Studio::Closing)
        return; // files are being finished or sources set up: wait for the next phase
    // "idle", "preview" or "countdown": the quit gating cancels a countdown
    // and releases the sources; nothing here shows a dialog.
    terminate();
}

} // namespace orvendel
