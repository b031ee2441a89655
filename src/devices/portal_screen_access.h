// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/screen_capture_path.h"
#include "devices/screencast_portal.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orvendel {

class ScreenCastTokens;

// One granted screen cast: a connection to PipeWire on which the stream's
// node is visible. The portal session, and with it the stream, lasts as long
// as this object. May be held and destroyed on any thread; the portal
// session itself is ended on the main thread.
class PortalScreenCast
{
public:
    PortalScreenCast(std::unique_ptr<ScreenCastPortal> portal, ScreenCastGrant grant);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast &) = delete;
    PortalScreenCast &operator=(const PortalScreenCast &) = delete;

    // The descriptor stays owned here; pipewiresrc takes its own duplicate.
    int pipeWireFd() const { return m_grant.pipeWireRemote.fileDescriptor(); }
    const ScreenCastStream &stream() const { return m_grant.stream; }

    // Called on the main thread once when the compositor or the user ends
    // the stream (the system's "stop sharing", an unplugged output). Set it
    // on the main thread.
    void setEndedHandler(std::function<void()> handler);

private:
    ScreenCastPortal *m_portal; // main-thread object, deleted there
    ScreenCastGrant m_grant;
    std::shared_ptr<std::function<void()>> m_ended;
};
using PortalScreenCastPtr = std::shared_ptr<PortalScreenCast>;

// The user's side of a portal refusal: which text tells them what to do.
ScreenAccessRefusal portalRefusal(ScreenCastRefusal reason);

// The screen permission on Wayland: the desktop portal's dialog, and the
// restore tokens that stand for an earlier "allow". Main thread only.
//
// A grant obtained by the permission step is kept here for the display's
// recorder, which takes it when it opens the screen, so that the user sees
// one dialog, not two. A grant nobody takes is let go after a minute (the
// system's sharing indicator should not stay on for nothing).
class PortalScreenAccess : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(
        PortalScreenCastPtr cast, std::optional<ScreenCastRefusal> refusal, const QString &detail)>;

    explicit PortalScreenAccess(std::shared_ptr<ScreenCastTokens> tokens,
                                QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~PortalScreenAccess() override;

    // A stored token counts as permission: opening the display asks nothing.
    bool hasToken(quint32 displayID) const;

    // Runs the portal for the display, with its stored token if there is one.
    // done runs once on the main thread: a cast, or the refusal and why.
    // A grant's new token replaces the stored one; a denial forgets it.
    void open(quint32 displayID, const Done &done);

    // Keeps a grant for the display's recorder (replacing an older one).
    void keep(quint32 displayID, PortalScreenCastPtr cast);
    bool isKept(quint32 displayID) const { return m_kept.contains(displayID); }
    // The kept grant for the display, or nothing. It is no longer kept.
    PortalScreenCastPtr take(quint32 displayID);

    // How long an untaken grant is kept, in milliseconds.
    void setKeepLimit(int milliseconds) { m_keepLimit = milliseconds; }

    // Ends every kept grant and every dialog still open (their portal
    // sessions are closed). Runs when the application leaves its loop and
    // when this object goes.
    void endAll();

private:
    struct Kept
    {
        PortalScreenCastPtr cast;
        QTimer *expiry = nullptr;
    };

    std::shared_ptr<ScreenCastTokens> m_tokens;
    QDBusConnection m_bus;
    QHash<quint32, Kept> m_kept;
    QList<QPointer<ScreenCastPortal>> m_opening;
    int m_keepLimit = 60000;
};

} // namespace orvendel
