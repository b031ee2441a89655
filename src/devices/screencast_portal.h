// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>

class QDBusPendingCallWatcher;

namespace orvendel {

// One PipeWire stream the portal handed over, with what it said about it.
struct ScreenCastStream
{
    quint32 nodeID = 0;
    std::optional<QPoint> position; // the monitor's place in the compositor's space
    std::optional<QSize> size;      // in the compositor's space (logical pixels)
};

// What a granted screen cast gives: a connection to PipeWire on which the
// stream's node is visible, the stream, and the token that opens the same
// monitor again without asking (empty when the portal gave none).
struct ScreenCastGrant
{
    QDBusUnixFileDescriptor pipeWireRemote;
    ScreenCastStream stream;
    QString restoreToken;
};

// Why the portal did not give a stream.
enum class ScreenCastRefusal {
    denied,      // the user cancelled or refused the dialog (response 1)
    unavailable, // there is no screen cast portal on the session bus
    failed,      // the portal answered with an error or ended the request (response 2)
};

// The desktop portal's screen cast flow for one monitor, on the session bus:
// CreateSession, SelectSources, Start, OpenPipeWireRemote. Every step is an
// asynchronous call whose answer comes back as the Response signal of a
// request object, so nothing here waits; the dialog the portal shows at Start
// may stay open for as long as the user likes.
//
// Lives on a thread with an event loop (the main thread). Closing the object
// or destroying it ends the portal session, which ends the stream.
class ScreenCastPortal : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    struct Options
    {
        QString restoreToken; // from an earlier grant for the same monitor
        bool embedCursor = true;
        bool persist = true; // ask for a token valid until the user revokes it
    };

    explicit ScreenCastPortal(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                              QObject *parent = nullptr);
    ~ScreenCastPortal() override;

    // Starts the flow. Reports once: opened or refused.
    void open(const Options &options);
    // Ends the portal session (and any pending dialog). No signal follows.
    // Outside any event loop (after the application's loop has returned) it
    // waits up to a second for the portal to take the Close calls.
    void close();

signals:
    void opened(const orvendel::ScreenCastGrant &grant);
    void refused(orvendel::ScreenCastRefusal reason, const QString &detail);
    // The compositor or the user ended the session after it was opened.
    void ended();

private:
    enum class Step {
        idle,
        properties,
        createSession,
        selectSources,
        start,
        openRemote,
        open,
        done
    };

    // QtDBus subscriptions name their receiving view by signature.
private slots:
    void onSessionClosed(const QVariantMap &details);

private:
    void queryProperties();
    void createSession();
    void selectSources();
    void start();
    void openRemote();
    void callRequest(Step step, const QString &method, const QList<QVariant> &arguments,
                     const QVariantMap &options);
    void onResponse(Step step, const QString &method, const PortalResponse &response);
    void endRequest();
    void subscribe();
    void unsubscribe();
    void fail(ScreenCastRefusal reason, const QString &detail);

    bool fromPortal(const QString &path) const;

    QDBusConnection m_bus;
    // The portal's unique bus name, from its first answer: signals from
    // anyone else on the bus are ignored.
    QString m_portalOwner;
    Options m_options;
    Step m_step = Step::idle;
    uint m_cursorMode = 0;
    uint m_version = 0;
    PortalRequest *m_request = nullptr; // the step waiting for the portal's Response
    QString m_sessionPath;
    bool m_subscribed = false;
    ScreenCastGrant m_grant;
    QDBusPendingCallWatcher *m_pending = nullptr;
};

// The first stream of a Start response ("streams", a(ua{sv})), or nothing
// when it holds none.
std::optional<ScreenCastStream> firstScreenCastStream(const QVariantMap &startResults);

} // namespace orvendel

Q_DECLARE_METATYPE(orvendel::ScreenCastGrant)
Q_DECLARE_METATYPE(orvendel::ScreenCastRefusal)
