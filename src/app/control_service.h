// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/control_names.h"
#include "app/menu_enablement.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <QHash>
#include <QSet>

#include <list>
#include <optional>

namespace orvendel {

class MenuController;
class Studio;

// The window's commands for programs of the same user, on the session bus:
// open previews, record, cancel the countdown, stop, change setup, load a
// scene, and the state with a PropertiesChanged signal for every change.
// A command acts only when its menu item is enabled, through the same
// controller as the menus; otherwise the caller gets an error that says why.
// A command answers once its outcome is known: OpenPreviews when the
// previews are open, Record when the take records, ChangeSetup when the
// sources are released, the others at once.
//
// Only programs of the user who runs the window are answered: the caller's
// user is asked of the bus once per connection; a call of another user's
// program (a bus configured to let other users in) is refused unanswered.
class ControlService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    ControlService(Studio *studio, MenuController *menus, QObject *parent = nullptr);
    ~ControlService() override;

    // Claims the application's name and object on bus; false (and a log
    // line) when another window holds the name or there is no bus.
    bool registerOn(const QDBusConnection &bus);

    const ControlNames &names() const { return m_names; }
    // The properties, as GetAll and GetState answer them.
    QVariantMap state() const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    enum class Verdict { waiting, done, refused };
    struct Call
    {
        QDBusMessage message;
        MenuCommand command;
        Verdict verdict = Verdict::waiting;
        bool takeBegan = false; // Record: the take passed "starting"
    };

    void handle(const QDBusMessage &message);
    void checkCaller(const QDBusMessage &message);
    void callerChecked(const QString &sender, std::optional<uint> user);
    void command(const QDBusMessage &message, MenuCommand command);
    void loadScene(const QDBusMessage &message);
    void properties(const QDBusMessage &message);
    void phaseChanged();
    void judge(Call &call) const;
    void changed();
    void publish();
    void send(const QDBusMessage &reply);

    Studio *m_studio;
    MenuController *m_menus;
    ControlNames m_names;
    QDBusConnection m_bus;
    bool m_registered = false;
    std::list<Call> m_calls; // answered once their outcome is known
    QVariantMap m_published; // what the last PropertiesChanged said
    bool m_publishQueued = false;
    QString m_lastTakeResult; // "", "running", "saved", "warnings"
    Studio::Phase m_phase;
    uint m_user;                                     // the window's user
    QSet<QString> m_trustedSenders;                  // unique names of this user's connections
    QHash<QString, QList<QDBusMessage>> m_unchecked; // by sender, in order
};

} // namespace orvendel
