// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"

#include "platform/dialogs.h"
#include "platform/logging.h"
#include "studio/interrupted_takes.h"

#include <QCoreApplication>
#include <QPointer>

namespace orvendel {

namespace {

// Opening and closing hold the sources just like a running take does.
bool holdsSources(const Studio &studio)
{
    return studio.busy() || studio.phase() == Studio::Opening || studio.phase() == Studio::Closing;
}

void showAlert(const Studio &studio, const QString &messageText, const QString &informativeText)
{
    if (Dialogs *dialogs = studio.services().dialogs)
        dialogs->runAlert(messageText, informativeText);
    else
        qCWarning(lcApp) << messageText << informativeText;
}

const QString finishingTitle = QStringLiteral("Finishing takes that were cut short");
const QString finishingText =
    QStringLiteral("Wait until their movies are finished; it takes a few seconds a take.");

} // namespace

bool AppDelegate::windowShouldClose()
{
    if (m_terminationReady)
        return true;
    if (m_terminationPending)
        return false;
    if (m_studio->phase() == Studio::Countdown)
        m_studio->cancelCountdown();
    if (m_recovery && m_recovery->running()) {
        showAlert(*m_studio, finishingTitle, finishingText);
        return false;
    }
    if (holdsSources(*m_studio)) {
        showAlert(
            *m_studio, QStringLiteral("Keep this window open"),
            QStringLiteral("Wait for source setup or release to finish, or stop recording and "
                           "let all files finish saving."));
        return false;
    }
    // The window closes as part of quitting, never on its own.
    terminate();
    return false;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (m_terminationReady)
        return TerminateReply::now;
    if (m_terminationPending)
        return TerminateReply::later;
    if (m_studio->phase() == Studio::Countdown)
        m_studio->cancelCountdown();
    if (m_recovery && m_recovery->running()) {
        showAlert(*m_studio, finishingTitle, finishingText);
        return TerminateReply::cancel;
    }
    if (holdsSources(*m_studio)) {
        showAlert(
            *m_studio, QStringLiteral("Finish recording before quitting"),
            QStringLiteral("Stop recording and wait until all files finish saving. If sources "
                           "are opening or releasing, wait for setup to finish."));
        return TerminateReply::cancel;
    }
    if (!m_studio->recorders().isEmpty()) {
        m_terminationPending = true;
        const QPointer<AppDelegate> weak(this);
        m_studio->shutdownForQuit([weak] {
            if (!weak)
                return;
            weak->endActivity();
            weak->m_terminationReady = true;
            weak->m_terminationPending = false;
            weak->replyToApplicationShouldTerminate(true);
        });
        return TerminateReply::later;
    }
    endActivity();
    m_terminationReady = true;
    return TerminateReply::now;
}

void AppDelegate::terminate()
{
    // Qt cannot hold a quit open, so this is the application's own "may I
    // quit?": now quits, later waits for the reply, cancel stays.
    if (applicationShouldTerminate() == TerminateReply::now) {
        emit readyToQuit();
        QCoreApplication::quit();
    }
}

void AppDelegate::replyToApplicationShouldTerminate(bool terminate)
{
    if (!terminate)
        return;
    emit readyToQuit();
    QCoreApplication::quit();
}

} // namespace orvendel
