// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/take_inhibitor.h"

#include "platform/logging.h"
#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace orvendel {

namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString why = QStringLiteral("Recording a take; its files are being written.");

} // namespace

TakeInhibitor::TakeInhibitor(QObject *parent) : QObject(parent) {}

TakeInhibitor::~TakeInhibitor()
{
    release();
}

void TakeInhibitor::hold()
{
    // A second hold() while the locks are already wanted does nothing, so each hold/release cycle
    // asks logind once per lock.
    if (m_wanted)
        return;
    m_wanted = true;
    // Each hold() and release() bumps the generation, and each pending reply is stamped with the
    // generation it was asked under. A grant arriving after release() or after a newer hold() is
    // not stored.
    ++m_generation;
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        qCInfo(lcApp) << "No D-Bus system bus; a take cannot keep the machine awake through logind";
        askPortal();
        return;
    }
    // The PrepareForShutdown subscription is made once and kept across releases, and is tried
    // again on a later hold() if connecting failed. onPrepareForShutdown() checks m_wanted itself.
    if (!m_watchingShutdown) {
        m_watchingShutdown = system.connect(logindService, logindPath, logindManager,
                                            QStringLiteral("PrepareForShutdown"), this,
                                            SLOT(onPrepareForShutdown(bool)));
    }
    // Both locks are asked for asynchronously and each reply fills only its own descriptor field,
    // so they may arrive in either order.
    askLogind(QStringLiteral("sleep"), QStringLiteral("block"), &m_sleepFd);
    askLogind(QStringLiteral("shutdown"), QStringLiteral("delay"), &m_shutdownFd);
}

void TakeInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    ++m_generation;
    closeLocks();
}

void TakeInhibitor::askLogind(const QString &what, const QString &mode, int *fd)
{
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager,
                                                       QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Orvendel") << why << mode;
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, 3000), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, what, fd, generation](QDBusPendingCallWatcher *w) {
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    qCInfo(lcApp).noquote()
                        << "logind" << what << "lock unavailable:" << reply.error().message();
                    if (what == QLatin1String("sleep") && generation == m_generation)
                        askPortal();
                    return;
                }
                if (generation != m_generation)
                    return; // released meanwhile: the reply's descriptor closes with it
                // A descriptor left from an earlier grant is closed before the new one takes its
                // place, so at most one is held per lock.
                if (*fd >= 0)
                    ::close(*fd);
                *fd = ::dup(reply.value().fileDescriptor());
                qCInfo(lcApp).noquote() << "Holding the logind" << what << "lock for the take";
            });
}

void TakeInhibitor::askPortal()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qCInfo(lcApp) << "No D-Bus session bus; the take runs without a sleep lock";
        return;
    }
    // Any earlier portal request is given back first, so at most one is asked for or held at a
    // time.
    dropPortal();
    // Given back with the other locks: closeLocks() closes the request, and
    // a request closed before its answer reports nothing.
    m_portal = new PortalRequest(session, this);
    // The inhibition lasts while its request object is there.
    m_portal->setHeldUntilClosed(true);
    connect(m_portal, &PortalRequest::accepted, this, [this] {
        m_portalHeld = true;
        qCInfo(lcApp) << "Suspend inhibited through the desktop portal for the take";
    });
    connect(m_portal, &PortalRequest::finished, this, [this](const PortalResponse &response) {
        // Success is handled by accepted. Any other response code drops the request, leaving
        // sleepLocked() false unless logind's descriptor is held.
        if (response.code == PortalResponse::success)
            return;
        qCInfo(lcApp) << "Desktop portal suspend inhibition unavailable:" << response.failure();
        dropPortal();
    });
    constexpr uint suspendFlag = 4;
    m_portal->call(QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"),
                   {QString(), suspendFlag}, {{QStringLiteral("reason"), why}}, 3000);
}

void TakeInhibitor::dropPortal()
{
    m_portalHeld = false;
    if (!m_portal)
        return;
    // Disconnecting first means nothing this request reports from now on, during close() included,
    // reaches this object's handlers.
    m_portal->disconnect(this);
    m_portal->close();
    // It may be the one reporting right now.
    m_portal->deleteLater();
    m_portal = nullptr;
}

void TakeInhibitor::closeLocks()
{
    // -1 is what sleepLocked() and shutdownLocked() read as not held.
    for (int *fd : {&m_sleepFd, &m_shutdownFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    dropPortal();
}

void TakeInhibitor::onPrepareForShutdown(bool starting)
{
    // A shutdown announced while no take wants the locks is ignored. So is starting false,
    // logind's word that a shutdown was cancelled.
    if (starting && m_wanted) {
        qCInfo(lcApp) << "The system is shutting down during a take";
        emit shutdownComing();
    }
}

} // namespace orvendel
