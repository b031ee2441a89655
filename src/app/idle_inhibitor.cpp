// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/idle_inhibitor.h"

#include "platform/logging.h"
#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace orvendel {

// Holds an idle inhibition for the object's life. The constructor asks the desktop portal when a
// session bus is connected. It turns to logind on the system bus when there is no session bus, or
// when the portal answers with anything but success. The portal inhibition lasts while its request
// object stays open; the logind one lasts while a duplicate of the descriptor logind returns stays
// open. end() drops both and sets m_ended, which stops later logind attempts and makes a late
// logind reply close its descriptor at once.
IdleInhibitor::IdleInhibitor(const QString &reason, QObject *parent)
    : QObject(parent), m_reason(reason)
{
    m_sessionBus = QDBusConnection::sessionBus().isConnected();
    if (!m_sessionBus) {
        tryLogind();
        return;
    }
    askPortal();
}

void IdleInhibitor::askPortal()
{
    m_portal = new PortalRequest(QDBusConnection::sessionBus(), this);
    // The inhibition lasts while its request object is there.
    m_portal->setHeldUntilClosed(true);
    connect(m_portal, &PortalRequest::accepted, this, [this] {
        m_held = true;
        qCInfo(lcApp) << "Idle inhibited through the desktop portal";
    });
    connect(m_portal, &PortalRequest::finished, this, [this](const PortalResponse &response) {
        // accepted has already set m_held, so success needs nothing more; any other code drops the
        // portal and falls back to logind.
        if (response.code == PortalResponse::success)
            return;
        qCInfo(lcApp) << "Desktop portal inhibit unavailable:" << response.failure();
        dropPortal();
        tryLogind();
    });
    constexpr uint idleFlag = 8;
    m_portal->call(QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"),
                   {QString(), idleFlag}, {{QStringLiteral("reason"), m_reason}}, 3000);
}

void IdleInhibitor::dropPortal()
{
    if (!m_portal)
        return;
    m_portal->disconnect(this);
    m_portal->close();
    // It may be the one reporting right now.
    m_portal->deleteLater();
    m_portal = nullptr;
    // A logind descriptor may still hold the inhibition, so m_held follows it instead of being
    // cleared.
    m_held = m_logindFd >= 0;
}

IdleInhibitor::~IdleInhibitor()
{
    end();
}

void IdleInhibitor::tryLogind()
{
    if (m_ended)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // Say which bus is missing: a session bus without the portal's
        // inhibitor is not the same as no bus at all.
        qCInfo(lcApp).noquote()
            << (m_sessionBus ? QStringLiteral("The session bus offers no idle inhibitor and "
                                              "there is no D-Bus system bus; running without "
                                              "an idle inhibitor")
                             : QStringLiteral("No D-Bus session or system bus; running without "
                                              "an idle inhibitor"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // In "block" mode idling stays blocked until the returned descriptor is closed.
    call << QStringLiteral("idle") << QStringLiteral("Orvendel") << m_reason
         << QStringLiteral("block");
    // The call gives up after 3000 ms, so a system bus without logind cannot leave it pending for
    // long.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            qCInfo(lcApp) << "logind inhibit unavailable:" << reply.error().message();
            return;
        }
        // The reply's QDBusUnixFileDescriptor closes its own copy, so the lock is kept through a
        // duplicate; a failed dup leaves the fd negative and m_held false.
        m_logindFd = ::dup(reply.value().fileDescriptor());
        m_held = m_logindFd >= 0;
        // A reply that arrives after end() releases its lock at once.
        if (m_ended)
            end();
        else
            qCInfo(lcApp) << "Idle inhibited through logind";
    });
}

void IdleInhibitor::end()
{
    m_ended = true;
    dropPortal();
    if (m_logindFd >= 0) {
        ::close(m_logindFd);
        m_logindFd = -1;
    }
    m_held = false;
}

} // namespace orvendel
