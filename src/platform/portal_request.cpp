// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <utility>

namespace orvendel {

namespace {

const QString responseMember = QStringLiteral("Response");

// How long closing waits for the portal when no event loop runs any more.
constexpr int closeWaitMs = 1000;

// Responses kept while the call's reply is awaited: more than one request's
// worth, fewer than a flood.
constexpr qsizetype earlyLimit = 16;

QString requestInterface()
{
    return QString::fromLatin1(portalRequestInterface);
}

} // namespace

// Receives the Response signals; QtDBus names the view by its signature and
// tells the sender and path through QDBusContext.
class PortalRequest::Listener : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit Listener(PortalRequest *request) : QObject(request), m_request(request) {}

public slots:
    void onResponse(uint code, const QVariantMap &results)
    {
        if (calledFromDBus())
            m_request->onResponse(message().path(), message().service(), code, results);
    }

private:
    PortalRequest *m_request;
};

QString PortalResponse::failure() const
{
    if (!code)
        return error;
    if (*code == success)
        return {};
    if (*code == cancelled)
        return QStringLiteral("the request was cancelled");
    return QStringLiteral("the portal ended the request (response %1)").arg(*code);
}

QString newPortalToken()
{
    // The counter makes it unique here; the random part keeps a token from
    // being guessed or repeated by another run with the same unique name.
    static std::atomic<quint32> counter{0};
    return QStringLiteral("orvendel%1_%2")
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString portalRequestPath(const QString &uniqueName, const QString &token)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3")
        .arg(QString::fromLatin1(portalObjectPath), sender, token);
}

void closePortalObject(const QDBusConnection &bus, const QString &path, const QString &interface)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), path, interface, QStringLiteral("Close"));
    const QDBusConnection &connection = bus;
    if (QThread::currentThread()->loopLevel() > 0) {
        connection.asyncCall(call);
        return;
    }
    // No event loop runs here: the process is ending (the application's loop
    // has returned) or nothing would ever carry an asynchronous call out.
    // Wait, briefly, until the portal has it: a session left open keeps the
    // desktop's sharing indicator on until our bus connection drops.
    connection.call(call, QDBus::Block, closeWaitMs);
}

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(std::make_unique<QDBusConnection>(bus)), m_listener(new Listener(this))
{
    qRegisterMetaType<PortalResponse>();
}

PortalRequest::~PortalRequest()
{
    close();
}

void PortalRequest::call(const QString &interface, const QString &method,
                         const QVariantList &arguments, QVariantMap options, int timeoutMs)
{
    if (m_phase != Phase::idle)
        return;
    m_phase = Phase::calling;
    const QString token = newPortalToken();
    options.insert(QStringLiteral("handle_token"), token);
    m_path = portalRequestPath(m_bus->baseService(), token);
    m_pathPrefix = m_path.left(m_path.size() - token.size());

    // Listen before calling: the portal may answer before its reply is read,
    // and the subscription's match rule goes out on the connection ahead of
    // the call. It takes every request's Response (a portal older than the
    // handle_token option picks a path of its own); the path and the sender
    // are checked on arrival.
    m_listening = m_bus->connect(QString(), QString(), requestInterface(), responseMember,
                                 m_listener, SLOT(onResponse(uint, QVariantMap)));
    // A portal that goes away answers nothing.
    m_portalWatch = new QDBusServiceWatcher(QString::fromLatin1(portalService), *m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_portalWatch, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (m_phase != Phase::calling && m_phase != Phase::waiting)
            return;
        m_open = false;
        PortalResponse response;
        response.portalGone = true;
        response.error = QStringLiteral("the portal left the bus");
        finish(response);
    });

    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                       QString::fromLatin1(portalObjectPath), interface, method);
    QVariantList all = arguments;
    all.append(options);
    message.setArguments(all);
    m_open = true;
    m_closedEarly = std::make_shared<bool>(false);

    // Not owned by this object: a request closed before the reply still
    // needs the reply when the portal picked a path of its own.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(message, timeoutMs));
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::onReply);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [bus = *m_bus, expected = m_path,
             closedEarly = m_closedEarly](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (*closedEarly && !reply.isError() && reply.value().path() != expected)
                    closePortalObject(bus, reply.value().path(), requestInterface());
            });
}

void PortalRequest::onReply(QDBusPendingCallWatcher *watcher)
{
    if (m_phase != Phase::calling)
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        m_open = false;
        PortalResponse response;
        response.errorName = reply.error().name();
        response.error = reply.error().message();
        finish(response);
        return;
    }
    // Portals older than the handle_token option pick their own path.
    m_path = reply.value().path();
    m_portalOwner = reply.reply().service();
    m_phase = Phase::waiting;
    const QList<EarlyResponse> early = std::exchange(m_early, {});
    const QPointer<PortalRequest> self(this);
    emit accepted();
    if (!self || m_phase != Phase::waiting)
        return; // closed or destroyed by a receiver
    for (const EarlyResponse &response : early) {
        onResponse(response.path, response.sender, response.code, response.results);
        if (m_phase != Phase::waiting)
            return;
    }
}

void PortalRequest::onResponse(const QString &path, const QString &sender, uint code,
                               const QVariantMap &results)
{
    if (m_phase == Phase::calling) {
        // Whose it is shows when the reply names the path and the portal.
        if (path.startsWith(m_pathPrefix) && m_early.size() < earlyLimit)
            m_early.append(EarlyResponse{path, sender, code, results});
        return;
    }
    if (m_phase != Phase::waiting || path != m_path || sender != m_portalOwner)
        return;
    // The portal drops the request with its Response, unless the request
    // stands for something held until closed.
    m_open = m_heldUntilClosed && code == PortalResponse::success;
    PortalResponse response;
    response.code = code;
    response.results = results;
    finish(response);
}

void PortalRequest::finish(const PortalResponse &response)
{
    m_phase = Phase::done;
    stopListening();
    emit finished(response);
}

void PortalRequest::stopListening()
{
    m_early.clear();
    if (m_listening) {
        m_listening = false;
        m_bus->disconnect(QString(), QString(), requestInterface(), responseMember, m_listener,
                          SLOT(onResponse(uint, QVariantMap)));
    }
    if (m_portalWatch) {
        m_portalWatch->disconnect(this);
        m_portalWatch->deleteLater();
        m_portalWatch = nullptr;
    }
}

void PortalRequest::close()
{
    if (m_phase == Phase::calling && m_closedEarly)
        *m_closedEarly = true;
    m_phase = Phase::done;
    stopListening();
    if (m_open) {
        m_open = false;
        closePortalObject(*m_bus, m_path, requestInterface());
    }
}

} // namespace orvendel

#include "portal_request.moc"
