// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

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

namespace orvendel {

namespace {

const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// sourceMonitor and the two cursor values are single bits tested against the masks the portal
// reports in its properties; persistUntilRevoked is sent as a plain value in persist_mode.
constexpr uint sourceMonitor = 1;
constexpr uint cursorHidden = 1;
constexpr uint cursorEmbedded = 2;
constexpr uint persistUntilRevoked = 2;

// Restore tokens and persistence came with version 4 of the interface.
constexpr uint persistSinceVersion = 4;

// Reads a structure of two ints; anything else, including a missing key (an invalid QVariant),
// gives nothing. The same reader serves size: a size of 1920 by 1080 comes back as QPoint(1920,
// 1080), and the caller turns it into a QSize.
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

// Why a request has no Response, in the same words as a failed call.
QString describe(const PortalResponse &response)
{
    // With no error name only the text is given; with one, the result reads like
    // describe(QDBusError): the name, a colon, then the text.
    if (response.errorName.isEmpty())
        return response.error;
    return response.errorName + QStringLiteral(": ") + response.error;
}

} // namespace

std::optional<ScreenCastStream> firstScreenCastStream(const QVariantMap &startResults)
{
    const QVariant streams = startResults.value(QStringLiteral("streams"));
    // A Start response without streams, or with something other than an array there, gives
    // nothing, which onResponse treats as a failure.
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
        // Later entries are still read, since the argument only advances by reading: skipping the
        // read would leave atEnd false for ever. Only the first entry becomes the result.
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
    // Registered so that the grant and the refusal can travel through queued signal connections
    // and QVariant.
    qRegisterMetaType<ScreenCastGrant>();
    qRegisterMetaType<ScreenCastRefusal>();
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
}

void ScreenCastPortal::open(const Options &options)
{
    // Only from idle: a second open, or one after close (step done), is ignored, so the object
    // reports at most once.
    if (m_step != Step::idle)
        return;
    m_options = options;
    // This refusal is emitted before open returns, so a caller must connect to refused before
    // calling open.
    if (!m_bus.isConnected()) {
        fail(ScreenCastRefusal::unavailable, QStringLiteral("there is no session bus"));
        return;
    }
    subscribe();
    queryProperties();
}

void ScreenCastPortal::close()
{
    // Deleting the watcher drops its finished connection, so a GetAll or OpenPipeWireRemote answer
    // arriving later runs nothing.
    delete m_pending;
    m_pending = nullptr;
    // A dialog may be open: take it down.
    endRequest();
    unsubscribe();
    if (!m_sessionPath.isEmpty()) {
        closePortalObject(m_bus, m_sessionPath, sessionInterface);
        m_sessionPath.clear();
    }
    m_grant = {};
    // With the step at done, both fail and open return at once, so nothing is reported after
    // close.
    m_step = Step::done;
}

void ScreenCastPortal::endRequest()
{
    if (!m_request)
        return;
    // Disconnected first, so nothing this request reports from now on reaches onResponse.
    m_request->disconnect(this);
    m_request->close();
    // It may be the one reporting right now.
    m_request->deleteLater();
    m_request = nullptr;
}

void ScreenCastPortal::queryProperties()
{
    m_step = Step::properties;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalObjectPath),
        propertiesInterface, QStringLiteral("GetAll"));
    // GetAll takes the interface name and answers with all of that interface's properties in one
    // map.
    call << screenCastInterface;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *watcher) {
                // Cleared before anything else: the watcher deletes itself later, and a close
                // called from fail must not delete it again while its own signal is still running.
                m_pending = nullptr;
                watcher->deleteLater();
                QDBusPendingReply<QVariantMap> reply = *watcher;
                if (reply.isError()) {
                    fail(ScreenCastRefusal::unavailable, describe(reply.error()));
                    return;
                }
                // The sender of a reply is the portal's unique bus name; fromPortal checks
                // incoming signals against it.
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
                // Embedding is preferred over hiding: masks 3 and 2 give embedded, 1 gives hidden,
                // and 0 leaves cursor_mode out of SelectSources altogether.
                m_cursorMode = (cursors & cursorEmbedded) ? cursorEmbedded
                               : (cursors & cursorHidden) ? cursorHidden
                                                          : 0;
                // A missing version reads as 0, which is below persistSinceVersion, so neither
                // persistence nor a restore token is asked for.
                m_version = properties.value(QStringLiteral("version")).toUInt();
                createSession();
            });
}

void ScreenCastPortal::subscribe()
{
    // Made before the first call, for the same reason as a request's
    // Response subscription: the session's path is known only from an
    // answer, so every session's Closed is heard and the path and the sender
    // are checked on arrival.
    if (m_subscribed)
        return;
    m_subscribed = true;
    // Empty service and path match every sender and every object; onSessionClosed filters what
    // arrives with fromPortal.
    m_bus.connect(QString(), QString(), sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed(QVariantMap)));
}

void ScreenCastPortal::unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    m_bus.disconnect(QString(), QString(), sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QVariantMap)));
}

void ScreenCastPortal::callRequest(Step step, const QString &method,
                                   const QList<QVariant> &arguments, const QVariantMap &options)
{
    // The step is recorded before the request goes out; onResponse drops any answer tagged with
    // another step.
    m_step = step;
    qCDebug(lcCapture).noquote() << "Screen cast portal:" << method;
    // Only one request is live at a time: the previous step's request is closed and let go before
    // the new one is made.
    endRequest();
    m_request = new PortalRequest(m_bus, this);
    connect(m_request, &PortalRequest::finished, this,
            [this, step, method](const PortalResponse &response) {
                onResponse(step, method, response);
            });
    m_request->call(screenCastInterface, method, arguments, options);
}

void ScreenCastPortal::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), newPortalToken()}};
    callRequest(Step::createSession, QStringLiteral("CreateSession"), {}, options);
}

void ScreenCastPortal::selectSources()
{
    // One monitor is asked for; firstScreenCastStream keeps only the first stream in any case.
    QVariantMap options{{QStringLiteral("types"), sourceMonitor},
                        {QStringLiteral("multiple"), false}};
    if (m_cursorMode != 0)
        options.insert(QStringLiteral("cursor_mode"), m_cursorMode);
    // Example: a portal reporting version 3 gets neither key, so no token is asked for or used;
    // version 4 with a stored token gets persist_mode 2 and restore_token both.
    if (m_version >= persistSinceVersion) {
        if (m_options.persist)
            options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_options.restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    }
    callRequest(Step::selectSources, QStringLiteral("SelectSources"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath))}, options);
}

void ScreenCastPortal::start()
{
    // Our window, so that the desktop's sharing dialog is attached to it;
    // empty when headless or when the compositor exported no handle.
    callRequest(Step::start, QStringLiteral("Start"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), portalParentWindow()}, {});
}

void ScreenCastPortal::openRemote()
{
    // OpenPipeWireRemote answers directly rather than through a request object, so it goes through
    // a watcher, like GetAll.
    m_step = Step::openRemote;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalObjectPath),
        screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap();
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *watcher) {
                m_pending = nullptr;
                watcher->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                // A reply without a valid descriptor counts as a failure too: without it the
                // stream's node cannot be reached.
                if (reply.isError() || !reply.value().isValid()) {
                    fail(ScreenCastRefusal::failed,
                         QStringLiteral("OpenPipeWireRemote: ") +
                             (reply.isError() ? describe(reply.error())
                                              : QStringLiteral("no descriptor")));
                    return;
                }
                m_grant.pipeWireRemote = reply.value();
                // The step becomes open before opened is emitted, so a later Closed counts as the
                // end of a working cast, not as a failed flow.
                m_step = Step::open;
                emit opened(m_grant);
            });
}

bool ScreenCastPortal::fromPortal(const QString &path) const
{
    // calledFromDBus holds only while a bus message is being handled. The message must come from
    // the session's path and from the portal's unique name; an empty path, or an owner not yet
    // known, rejects every message.
    return calledFromDBus() && !path.isEmpty() && message().path() == path &&
           !m_portalOwner.isEmpty() && message().service() == m_portalOwner;
}

void ScreenCastPortal::onResponse(Step step, const QString &method, const PortalResponse &response)
{
    // An answer for a step that is no longer current, such as one arriving after close, is
    // dropped.
    if (step != m_step)
        return;
    // No code means the request ended without a Response, so its error becomes the detail,
    // prefixed with the method's name.
    if (!response.code) {
        fail(ScreenCastRefusal::failed, method + QStringLiteral(": ") + describe(response));
        return;
    }
    const uint code = *response.code;
    const QVariantMap &results = response.results;
    qCDebug(lcCapture).noquote() << "Screen cast portal: response" << code;
    if (code == PortalResponse::cancelled) {
        fail(ScreenCastRefusal::denied, response.failure());
        return;
    }
    if (code != PortalResponse::success) {
        // 2 and anything else: the interaction ended some other way than by
        // the user's refusal, so it is told as a failure, not a "no".
        fail(ScreenCastRefusal::failed, response.failure());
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
        // Empty when the portal gave none; a later open with this token then sends no
        // restore_token.
        m_grant.restoreToken = results.value(QStringLiteral("restore_token")).toString();
        openRemote();
        return;
    }
    // The other steps never reach here, since callRequest is used only for CreateSession,
    // SelectSources and Start.
    default:
        return;
    }
}

void ScreenCastPortal::onSessionClosed(const QVariantMap &)
{
    if (!fromPortal(m_sessionPath))
        return;
    m_sessionPath.clear(); // nothing left to close
    // Closed before open is a failed flow and reports refused; after open it is the cast ending:
    // the session is torn down and ended is emitted, with no refused.
    if (m_step != Step::open) {
        fail(ScreenCastRefusal::failed, QStringLiteral("the portal closed the session"));
        return;
    }
    close();
    emit ended();
}

void ScreenCastPortal::fail(ScreenCastRefusal reason, const QString &detail)
{
    // Reports at most once: close sets the step to done, so a second fail, or one after close,
    // returns here.
    if (m_step == Step::done)
        return;
    close();
    emit refused(reason, detail);
}

} // namespace orvendel
