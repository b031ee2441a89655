#include "app/take_inhibitor.h"

#include "platform/logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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
    if (m_wanted)
        return;
    m_wanted = true;
    ++m_generation;
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        qCInfo(lcApp) << "No D-Bus system bus; a take cannot keep the machine awake through logind";
        askPortal();
        return;
    }
    if (!m_watchingShutdown) {
        m_watchingShutdown = system.connect(logindService, logindPath, logindManager,
                                            QStringLiteral("PrepareForShutdown"), this,
                                            SLOT(onPrepareForShutdown(bool)));
    }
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
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    constexpr uint suspendFlag = 4;
    call << QString() << suspendFlag << QVariantMap{{QStringLiteral("reason"), why}};
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(call, 3000), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *w) {
                QDBusPendingReply<QDBusObjectPath> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    qCInfo(lcApp) << "Desktop portal suspend inhibition unavailable:"
                                  << reply.error().message();
                    return;
                }
                m_portalRequest = reply.value().path();
                if (generation != m_generation)
                    closeLocks();
                else
                    qCInfo(lcApp) << "Suspend inhibited through the desktop portal for the take";
            });
}

void TakeInhibitor::closeLocks()
{
    for (int *fd : {&m_sleepFd, &m_shutdownFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (!m_portalRequest.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), m_portalRequest,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        QDBusConnection::sessionBus().asyncCall(close);
        m_portalRequest.clear();
    }
}

void TakeInhibitor::onPrepareForShutdown(bool starting)
{
    if (starting && m_wanted) {
        qCInfo(lcApp) << "The system is shutting down during a take";
        emit shutdownComing();
    }
}

} // namespace orvendel
