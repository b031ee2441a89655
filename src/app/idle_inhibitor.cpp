#include "app/idle_inhibitor.h"

#include "platform/logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace orvendel {

IdleInhibitor::IdleInhibitor(const QString &reason, QObject *parent)
    : QObject(parent), m_reason(reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_sessionBus = bus.isConnected();
    if (!m_sessionBus) {
        tryLogind();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    constexpr uint idleFlag = 8;
    call << QString() << idleFlag << QVariantMap{{QStringLiteral("reason"), m_reason}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            qCInfo(lcApp) << "Desktop portal inhibit unavailable:" << reply.error().message();
            tryLogind();
            return;
        }
        m_portalRequest = reply.value().path();
        m_held = true;
        if (m_ended)
            end();
        else
            qCInfo(lcApp) << "Idle inhibited through the desktop portal";
    });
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
    call << QStringLiteral("idle") << QStringLiteral("Orvendel") << m_reason
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            qCInfo(lcApp) << "logind inhibit unavailable:" << reply.error().message();
            return;
        }
        m_logindFd = ::dup(reply.value().fileDescriptor());
        m_held = m_logindFd >= 0;
        if (m_ended)
            end();
        else
            qCInfo(lcApp) << "Idle inhibited through logind";
    });
}

void IdleInhibitor::end()
{
    m_ended = true;
    if (!m_portalRequest.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), m_portalRequest,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        QDBusConnection::sessionBus().asyncCall(close);
        m_portalRequest.clear();
    }
    if (m_logindFd >= 0) {
        ::close(m_logindFd);
        m_logindFd = -1;
    }
    m_held = false;
}

} // namespace orvendel
