#include "platform/parent_window.h"

#include <QMutex>
#include <QMutexLocker>

namespace orvendel {

namespace {

QMutex parentLock;
QString parentHandle;

} // namespace

QString portalParentWindow()
{
    QMutexLocker lock(&parentLock);
    return parentHandle;
}

void setPortalParentWindow(const QString &handle)
{
    QMutexLocker lock(&parentLock);
    parentHandle = handle;
}

} // namespace orvendel
