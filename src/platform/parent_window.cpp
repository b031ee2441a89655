// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
