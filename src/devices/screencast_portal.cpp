#include "devices/screencast_portal.h"

#include "platform/logging.h"
#include "platform/parent_window.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QThread>

namespace orvendel {

namespace {

const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr uint sourceMonitor = 1;
constexpr uint cursorHidden = 1;
constexpr uint cursorEmbedded = 2;
constexpr uint persistUntilRevoked = 2;
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// How long closing waits for the portal when no event loop runs any more.
constexpr int closeWaitMs = 1000;

// Restore tokens and persistence came with version 4 of the interface.
constexpr uint persistSinceVersion = 4;

std::optional<QPoint> pointFrom(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType)
        return std::nullopt;
    int x = 0, y = 0;
    argument.beginStructure();
    argument >> x >> y;
    argument.endStructure();
    return QPoint(x, y);
}

QString describe(const QDBusError &error)
{
    return error.name() + QStringLiteral(": ") + error.message();
}

} // namespace

std::optional<ScreenCastStream> firstScreenCastStream(const QVariantMap &startResults)
{
    const QVariant streams = startResults.value(QStringLiteral("streams"));
    if (!streams.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = streams.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return std::nullopt;
    std::optional<ScreenCastStream> first;
    argument.beginArray();
    while (!argument.atEnd()) {
        quint32 node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        if (first)
            continue;
        ScreenCastStream stream;
        stream.nodeID = node;
        stream.position = pointFrom(properties.value(QStringLiteral("position")));
        if (const auto size = pointFrom(properties.value(QStringLiteral("size"))))
            stream.size = QSize(size->x(), size->y());
        first = stream;
    }
    argument.endArray();
    return first;
}

ScreenCastPortal::ScreenCastPortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    qRegisterMetaType<ScreenCastGrant>();
    qRegisterMetaType<ScreenCastRefusal>();
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
}

void ScreenCastPortal::open(const Options &options)
{
    if (m_step != Step::idle)
        return;
    m_options = options;
    if (!m_bus.isConnected()) {
        fail(ScreenCastRefusal::unavailable, QStringLiteral("there is no session bus"));
        return;
    }
    subscribe();
    queryProperties();
}

void ScreenCastPortal::sendClose(const QString &path, const QString &interface)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), path,
                                                             interface, QStringLiteral("Close"));
    if (QThread::currentThread()->loopLevel() > 0) {
        m_bus.asyncCall(call);
        return;
    }
    // No event loop runs here: the process is ending (the application's loop
    // has returned) or nothing would ever carry an asynchronous call out.
    // Wait, briefly, until the portal has it: a session left open keeps the
    // desktop's sharing indicator on until our bus connection drops.
    m_bus.call(call, QDBus::Block, closeWaitMs);
}

void ScreenCastPortal::close()
{
    delete m_pending;
    m_pending = nullptr;
    if (!m_requestPath.isEmpty()) {
        // A dialog may be open: take it down.
        sendClose(m_requestPath, requestInterface);
        m_requestPath.clear();
    }
    unsubscribe();
    if (!m_sessionPath.isEmpty()) {
        sendClose(m_sessionPath, sessionInterface);
        m_sessionPath.clear();
    }
    m_grant = {};
    m_step = Step::done;
}

QString ScreenCastPortal::newToken()
{
    return QStringLiteral("orvendel%1")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

void ScreenCastPortal::queryProperties()
{
    m_step = Step::properties;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(serviceName), QString::fromLatin1(objectPath), propertiesInterface,
        QStringLiteral("GetAll"));
    call << screenCastInterface;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *watcher) {
                m_pending = nullptr;
                watcher->deleteLater();
                QDBusPendingReply<QVariantMap> reply = *watcher;
                if (reply.isError()) {
                    fail(ScreenCastRefusal::unavailable, describe(reply.error()));
                    return;
                }
                m_portalOwner = reply.reply().service();
                const QVariantMap properties = reply.value();
                if (properties.isEmpty()) {
                    fail(ScreenCastRefusal::unavailable,
                         QStringLiteral("the desktop portal has no screen cast interface"));
                    return;
                }
                const uint sources =
                    properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
                if (!(sources & sourceMonitor)) {
                    fail(ScreenCastRefusal::unavailable,
                         QStringLiteral("the desktop portal cannot share monitors"));
                    return;
                }
                const uint cursors =
                    properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
                m_cursorMode = (cursors & cursorEmbedded) ? cursorEmbedded
                               : (cursors & cursorHidden) ? cursorHidden
                                                          : 0;
                m_version = properties.value(QStringLiteral("version")).toUInt();
                createSession();
            });
}

void ScreenCastPortal::subscribe()
{
    // One subscription to every request's Response and every session's
    // Closed, made before the first call: a subscription per request path
    // would race with the portal's answer (QtDBus adds match rules from its
    // own thread). The path and the sender are checked on arrival.
    if (m_subscribed)
        return;
    m_subscribed = true;
    m_bus.connect(QString(), QString(), requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
    m_bus.connect(QString(), QString(), sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed(QVariantMap)));
}

void ScreenCastPortal::unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    m_bus.disconnect(QString(), QString(), requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_bus.disconnect(QString(), QString(), sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QVariantMap)));
}

void ScreenCastPortal::callRequest(Step step, const QString &method,
                                   const QList<QVariant> &arguments, const QString &handleToken)
{
    m_step = step;
    qCDebug(lcCapture).noquote() << "Screen cast portal:" << method;
    // The request object's path is known before the call: listen first, so
    // that a Response sent at once is not missed.
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = QStringLiteral("%1/request/%2/%3")
                        .arg(QString::fromLatin1(objectPath), sender, handleToken);

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                       QString::fromLatin1(objectPath),
                                                       screenCastInterface, method);
    call.setArguments(arguments);
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this, method, step](QDBusPendingCallWatcher *watcher) {
                if (m_pending == watcher)
                    m_pending = nullptr;
                watcher->deleteLater();
                // A portal that answers at once may have its Response handled
                // before this reply: the flow has moved on to its next
                // request, whose path must not be replaced by this one's.
                if (m_step != step)
                    return;
                QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    m_requestPath.clear();
                    fail(ScreenCastRefusal::failed,
                         method + QStringLiteral(": ") + describe(reply.error()));
                    return;
                }
                // Portals older than the handle_token option pick their own path.
                const QString path = reply.value().path();
                if (path != m_requestPath)
                    m_requestPath = path;
            });
}

void ScreenCastPortal::createSession()
{
    const QString handleToken = newToken();
    const QVariantMap options{{QStringLiteral("handle_token"), handleToken},
                              {QStringLiteral("session_handle_token"), newToken()}};
    callRequest(Step::createSession, QStringLiteral("CreateSession"), {options}, handleToken);
}

void ScreenCastPortal::selectSources()
{
    const QString handleToken = newToken();
    QVariantMap options{{QStringLiteral("handle_token"), handleToken},
                        {QStringLiteral("types"), sourceMonitor},
                        {QStringLiteral("multiple"), false}};
    if (m_cursorMode != 0)
        options.insert(QStringLiteral("cursor_mode"), m_cursorMode);
    if (m_version >= persistSinceVersion) {
        if (m_options.persist)
            options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_options.restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    }
    callRequest(Step::selectSources, QStringLiteral("SelectSources"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), options}, handleToken);
}

void ScreenCastPortal::start()
{
    const QString handleToken = newToken();
    const QVariantMap options{{QStringLiteral("handle_token"), handleToken}};
    // Our window, so that the desktop's sharing dialog is attached to it;
    // empty when headless or when the compositor exported no handle.
    callRequest(
        Step::start, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), portalParentWindow(), options},
        handleToken);
}

void ScreenCastPortal::openRemote()
{
    m_step = Step::openRemote;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(serviceName), QString::fromLatin1(objectPath), screenCastInterface,
        QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap();
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *watcher) {
                m_pending = nullptr;
                watcher->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                if (reply.isError() || !reply.value().isValid()) {
                    fail(ScreenCastRefusal::failed,
                         QStringLiteral("OpenPipeWireRemote: ") +
                             (reply.isError() ? describe(reply.error())
                                              : QStringLiteral("no descriptor")));
                    return;
                }
                m_grant.pipeWireRemote = reply.value();
                m_step = Step::open;
                emit opened(m_grant);
            });
}

bool ScreenCastPortal::fromPortal(const QString &path) const
{
    return calledFromDBus() && !path.isEmpty() && message().path() == path &&
           !m_portalOwner.isEmpty() && message().service() == m_portalOwner;
}

void ScreenCastPortal::onResponse(uint response, const QVariantMap &results)
{
    if (!fromPortal(m_requestPath))
        return;
    const Step step = m_step;
    qCDebug(lcCapture).noquote() << "Screen cast portal: response" << response;
    m_requestPath.clear();
    if (response == responseCancelled) {
        fail(ScreenCastRefusal::denied, QStringLiteral("the request was cancelled"));
        return;
    }
    if (response != responseSuccess) {
        // 2 and anything else: the interaction ended some other way than by
        // the user's refusal, so it is told as a failure, not a "no".
        fail(ScreenCastRefusal::failed,
             QStringLiteral("the portal ended the request (response %1)").arg(response));
        return;
    }
    switch (step) {
    case Step::createSession: {
        // A string in the published interface; an object path in some portals.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        m_sessionPath = handle.canConvert<QDBusObjectPath>()
                            ? handle.value<QDBusObjectPath>().path()
                            : handle.toString();
        if (m_sessionPath.isEmpty()) {
            fail(ScreenCastRefusal::failed, QStringLiteral("CreateSession gave no session"));
            return;
        }
        selectSources();
        return;
    }
    case Step::selectSources:
        start();
        return;
    case Step::start: {
        const auto stream = firstScreenCastStream(results);
        if (!stream) {
            fail(ScreenCastRefusal::failed, QStringLiteral("Start gave no stream"));
            return;
        }
        m_grant.stream = *stream;
        m_grant.restoreToken = results.value(QStringLiteral("restore_token")).toString();
        openRemote();
        return;
    }
    default:
        return;
    }
}

void ScreenCastPortal::onSessionClosed(const QVariantMap &)
{
    if (!fromPortal(m_sessionPath))
        return;
    m_sessionPath.clear(); // nothing left to close
    if (m_step != Step::open) {
        fail(ScreenCastRefusal::failed, QStringLiteral("the portal closed the session"));
        return;
    }
    close();
    emit ended();
}

void ScreenCastPortal::fail(ScreenCastRefusal reason, const QString &detail)
{
    if (m_step == Step::done)
        return;
    close();
    emit refused(reason, detail);
}

} // namespace orvendel
