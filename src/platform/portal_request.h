// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QDBusConnection;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace orvendel {

// The desktop portal on the session bus.
inline constexpr const char *portalService = "org.freedesktop.portal.Desktop";
inline constexpr const char *portalObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char *portalRequestInterface = "org.freedesktop.portal.Request";

// What became of one portal request.
struct PortalResponse
{
    // The codes of the Response signal.
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1; // the user cancelled the interaction
    static constexpr uint ended = 2;     // it ended some other way

    // The portal's Response; empty when it gave none, and then the error says why.
    std::optional<uint> code;
    QVariantMap results;
    // The call's D-Bus error (its name and message), or the portal leaving the bus.
    QString errorName;
    QString error;
    bool portalGone = false;

    // Why it did not succeed, in words for a log: the call's error message,
    // the portal leaving the bus, the user cancelling, or the code the portal
    // ended the request with. Empty on success.
    QString failure() const;
};

// A fresh handle token: unique in this process and usable as an element of
// an object path.
QString newPortalToken();
// The object path the portal gives the request that the connection with the
// given unique name (":1.42") made with the given handle token.
QString portalRequestPath(const QString &uniqueName, const QString &token);

// Ends a portal object (a request, a session) with its Close method. Outside
// any event loop (after the application's loop has returned) it waits up to
// a second for the portal to take the call: nothing else would carry it out
// before the process ends.
void closePortalObject(const QDBusConnection &bus, const QString &path, const QString &interface);

// One call of the desktop portal whose answer comes back as the Response
// signal of a request object: it names the request with a handle token,
// listens for the Response before it calls (a fast portal may answer before
// the call's reply comes back), calls asynchronously, and reports once with
// the Response's code and results, or with why there is none (the call
// failed, or the portal left the bus). Responses from anyone but the portal
// that answered the call are ignored.
//
// Lives on a thread with an event loop (the main thread). Destroying it
// closes a request still open.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    explicit PortalRequest(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalRequest() override;

    // For a request whose object outlives a successful Response (an
    // inhibition holds until its request is closed).
    void setHeldUntilClosed(bool held) { m_heldUntilClosed = held; }

    // Calls the method of the interface on the portal's object, with the
    // arguments followed by the options, to which the handle token is added.
    // Once per object; every report comes later, from the event loop.
    void call(const QString &interface, const QString &method, const QVariantList &arguments,
              QVariantMap options, int timeoutMs = -1);

    // The request object's path: the expected one until the call returns,
    // then the one the portal gave.
    QString path() const { return m_path; }

    // Ends the request: the portal is told to close it while it may still be
    // there (a dialog still up, an inhibition held). No signal follows.
    void close();

signals:
    // The call returned: the request object is at path().
    void accepted();
    // Once: the Response, or why there will be none.
    void finished(const orvendel::PortalResponse &response);

private:
    class Listener;
    friend class Listener;

    enum class Phase { idle, calling, waiting, done };

    // A Response that came before the call's reply, which says whose it is.
    struct EarlyResponse
    {
        QString path;
        QString sender;
        uint code = 0;
        QVariantMap results;
    };

    void onResponse(const QString &path, const QString &sender, uint code,
                    const QVariantMap &results);
    void onReply(QDBusPendingCallWatcher *watcher);
    void finish(const PortalResponse &response);
    void stopListening();

    std::unique_ptr<QDBusConnection> m_bus;
    Listener *m_listener = nullptr;
    QDBusServiceWatcher *m_portalWatch = nullptr;
    Phase m_phase = Phase::idle;
    bool m_heldUntilClosed = false;
    bool m_open = false; // the portal may hold the request object
    bool m_listening = false;
    QString m_path;
    QString m_pathPrefix; // every request path of our connection starts so
    QString m_portalOwner;
    QList<EarlyResponse> m_early;
    // Set when closed before the call returned: a portal that picked its own
    // path then has that path closed when the reply names it.
    std::shared_ptr<bool> m_closedEarly;
};

} // namespace orvendel

Q_DECLARE_METATYPE(orvendel::PortalResponse)
