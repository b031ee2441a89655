// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/portal_screen_access.h"

#include "devices/screencast_tokens.h"
#include "platform/logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace orvendel {

PortalScreenCast::PortalScreenCast(std::unique_ptr<ScreenCastPortal> portal, ScreenCastGrant grant)
    : m_portal(portal.release()), m_grant(std::move(grant)),
      m_ended(std::make_shared<std::function<void()>>())
{
    QObject::connect(m_portal, &ScreenCastPortal::ended, m_portal, [ended = m_ended] {
        if (*ended)
            (*ended)();
    });
}

PortalScreenCast::~PortalScreenCast()
{
    *m_ended = nullptr;
    if (!m_portal)
        return;
    // The portal object closes its session in its destructor, on its own
    // thread. Once that thread runs no event loop any more (the application
    // has left its loop), a deleteLater would never run and the session would
    // stay open until our bus connection drops: then it ends here and now.
    QThread *home = m_portal->thread();
    if (home == QThread::currentThread() && home->loopLevel() == 0)
        delete m_portal;
    else
        m_portal->deleteLater();
}

void PortalScreenCast::setEndedHandler(std::function<void()> handler)
{
    *m_ended = std::move(handler);
}

ScreenAccessRefusal portalRefusal(ScreenCastRefusal reason)
{
    switch (reason) {
    case ScreenCastRefusal::denied:
        return ScreenAccessRefusal::declined;
    case ScreenCastRefusal::unavailable:
        return ScreenAccessRefusal::noPortal;
    case ScreenCastRefusal::failed:
        break;
    }
    return ScreenAccessRefusal::failed;
}

PortalScreenAccess::PortalScreenAccess(std::shared_ptr<ScreenCastTokens> tokens,
                                       QDBusConnection bus, QObject *parent)
    : QObject(parent), m_tokens(std::move(tokens)), m_bus(std::move(bus))
{
    // Whoever holds this object may let it go only after the application's
    // loop has returned, when nothing runs a deleteLater any more: the
    // sessions it keeps end when the loop ends.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PortalScreenAccess::endAll);
}

PortalScreenAccess::~PortalScreenAccess()
{
    endAll();
}

void PortalScreenAccess::endAll()
{
    const QList<quint32> kept = m_kept.keys();
    for (quint32 displayID : kept) {
        if (take(displayID))
            qCInfo(lcDiscovery) << "A screen cast nobody opened was ended";
    }
    // Dialogs still open: their requests and sessions are closed; nobody
    // waits for their answers any more.
    const QList<QPointer<ScreenCastPortal>> opening = std::exchange(m_opening, {});
    for (const QPointer<ScreenCastPortal> &portal : opening) {
        if (portal)
            portal->close();
    }
}

bool PortalScreenAccess::hasToken(quint32 displayID) const
{
    return !m_tokens->token(displayID).isEmpty();
}

void PortalScreenAccess::open(quint32 displayID, const Done &done)
{
    auto portal = std::make_unique<ScreenCastPortal>(m_bus);
    ScreenCastPortal *raw = portal.get();
    // The portal object is owned by this handler until it reports; the
    // shared pointer lets the two connections share it.
    auto owner = std::make_shared<std::unique_ptr<ScreenCastPortal>>(std::move(portal));
    auto finished = std::make_shared<bool>(false);
    m_opening.append(raw);
    connect(raw, &ScreenCastPortal::opened, this,
            [this, raw, displayID, done, owner, finished](const ScreenCastGrant &grant) {
                if (*finished)
                    return;
                *finished = true;
                m_opening.removeAll(raw);
                m_tokens->store(displayID, grant.restoreToken);
                auto cast = std::make_shared<PortalScreenCast>(std::move(*owner), grant);
                done(std::move(cast), std::nullopt, {});
            });
    connect(raw, &ScreenCastPortal::refused, this,
            [this, raw, displayID, done, owner, finished](ScreenCastRefusal reason,
                                                          const QString &detail) {
                if (*finished)
                    return;
                *finished = true;
                m_opening.removeAll(raw);
                if (reason == ScreenCastRefusal::denied)
                    m_tokens->forget(displayID);
                qCInfo(lcDiscovery).noquote()
                    << "The desktop portal did not share the screen:" << detail;
                // Not from inside the portal's own signal.
                QTimer::singleShot(0, this, [owner] { owner->reset(); });
                done(nullptr, reason, detail);
            });
    ScreenCastPortal::Options options;
    options.restoreToken = m_tokens->token(displayID);
    raw->open(options);
}

void PortalScreenAccess::keep(quint32 displayID, PortalScreenCastPtr cast)
{
    take(displayID);
    Kept kept{std::move(cast), new QTimer(this)};
    kept.expiry->setSingleShot(true);
    connect(kept.expiry, &QTimer::timeout, this, [this, displayID] {
        if (take(displayID))
            qCInfo(lcDiscovery) << "A screen cast nobody opened was ended";
    });
    kept.expiry->start(m_keepLimit);
    m_kept.emplace(displayID, std::move(kept));
}

PortalScreenCastPtr PortalScreenAccess::take(quint32 displayID)
{
    auto it = m_kept.find(displayID);
    if (it == m_kept.end())
        return nullptr;
    PortalScreenCastPtr cast = std::move(it->cast);
    it->expiry->stop();
    it->expiry->deleteLater();
    m_kept.erase(it);
    return cast;
}

} // namespace orvendel
