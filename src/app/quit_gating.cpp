// Placeholder until close and quit gating land: quit at once.
#include "app/app_delegate.h"

#include <QCoreApplication>

namespace orvendel {

bool AppDelegate::windowShouldClose()
{
    terminate();
    return m_terminationReady;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    endActivity();
    m_terminationReady = true;
    return TerminateReply::now;
}

void AppDelegate::terminate()
{
    if (applicationShouldTerminate() == TerminateReply::now) {
        emit readyToQuit();
        QCoreApplication::quit();
    }
}

void AppDelegate::replyToApplicationShouldTerminate(bool terminate)
{
    if (terminate) {
        emit readyToQuit();
        QCoreApplication::quit();
    }
}

} // namespace orvendel
