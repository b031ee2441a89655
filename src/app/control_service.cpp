// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_service.h"

#include "app/control_refusal.h"
#include "app/menu_controller.h"
#include "platform/logging.h"
#include "studio/studio.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace orvendel {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// The phases counted as one take; phaseChanged uses the step out of them to record how the take
// ended.
bool takeRunsIn(Studio::Phase phase)
{
    return phase == Studio::Starting || phase == Studio::Recording || phase == Studio::Stopping;
}

} // namespace

// m_bus is replaced by the connection given to registerOn; m_phase keeps the previous phase for
// phaseChanged, m_user is the user every caller must match, and m_published is the baseline that
// publish compares against.
ControlService::ControlService(Studio *studio, MenuController *menus, QObject *parent)
    : QDBusVirtualObject(parent), m_studio(studio), m_menus(menus),
      m_names(ControlNames::current()), m_bus(QString()), m_phase(studio->phase()),
      m_user(::getuid())
{
    connect(m_studio, &Studio::phaseChanged, this, &ControlService::phaseChanged);
    // A pending screen permission keeps an openPreviews call waiting in Idle, so its end can
    // settle such calls.
    connect(m_studio, &Studio::screenPermissionPendingChanged, this, [this] {
        for (Call &call : m_calls)
            judge(call);
        changed();
    });
    // These signals only change what the state map shows, so they just schedule a publish.
    for (auto signal : {&Studio::messageChanged, &Studio::statesChanged, &Studio::viewNamesChanged,
                        &Studio::lastTakeChanged})
        connect(m_studio, signal, this, &ControlService::changed);
    m_published = state();
}

ControlService::~ControlService()
{
    // Each call still waiting gets a Refused error so its client is not left waiting for its own
    // timeout; send drops it when the object was never registered.
    for (const Call &call : m_calls)
        send(call.message.createErrorReply(m_names.refused, QStringLiteral("The window closed.")));
    if (m_registered) {
        m_bus.unregisterObject(m_names.path);
        m_bus.unregisterService(m_names.service);
    }
}

// Returns true as soon as the object is registered; the bus name is asked for afterwards and its
// outcome is only logged, so a true result does not mean this window owns the name.
bool ControlService::registerOn(const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        qCInfo(lcApp) << "No D-Bus session bus; the window cannot be controlled from outside";
        return false;
    }
    m_bus = bus;
    if (!m_bus.registerVirtualObject(m_names.path, this)) {
        qCWarning(lcApp) << "Cannot register the control object" << m_names.path;
        return false;
    }
    m_registered = true;
    // Asked without waiting: a second window leaves the name to the first.
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // The flag makes the bus fail the request instead of queueing it while another connection
    // holds the name.
    constexpr uint doNotQueue = 4;
    request << m_names.service << doNotQueue;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        constexpr uint primaryOwner = 1;
        // Any reply but primary owner, an error included, only logs; the object stays registered.
        if (reply.isError() || reply.value() != primaryOwner)
            qCWarning(lcApp).noquote()
                << "Another window answers on the session bus as" << m_names.service
                << "; this one cannot be controlled from outside";
        else
            qCInfo(lcApp).noquote() << "Controllable on the session bus as" << m_names.service;
    });
    return true;
}

// Its keys are the property names declared in introspect, and publish compares successive maps of
// it to find what changed.
QVariantMap ControlService::state() const
{
    QStringList viewNames;
    for (int view = 0; view < Studio::viewCount; ++view)
        viewNames.append(m_studio->viewName(view));
    return {
        {QStringLiteral("Phase"), m_studio->phaseName()},
        {QStringLiteral("StatusMessage"), m_studio->message()},
        {QStringLiteral("ViewNames"), viewNames},
        {QStringLiteral("ViewStatuses"), m_studio->states()},
        {QStringLiteral("LastTakeFolder"), m_studio->lastTakeText()},
        {QStringLiteral("LastTakeResult"), m_lastTakeResult},
    };
}

// Describes only the control interface at the window's own path; every command method returns the
// status message as a string.
QString ControlService::introspect(const QString &path) const
{
    if (path != m_names.path)
        return {};
    const QString property =
        QStringLiteral("<property name=\"%1\" type=\"%2\" access=\"read\"><annotation "
                       "name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                       "value=\"true\"/></property>\n");
    const QString answer = QStringLiteral("<arg name=\"message\" type=\"s\" direction=\"out\"/>");
    QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(m_names.interface);
    for (const char *method : {"OpenPreviews", "Record", "CancelCountdown", "Stop", "ChangeSetup"})
        xml +=
            QStringLiteral("<method name=\"%1\">%2</method>\n").arg(QLatin1String(method), answer);
    xml += QStringLiteral("<method name=\"LoadScene\"><arg name=\"path\" type=\"s\" "
                          "direction=\"in\"/>%1</method>\n")
               .arg(answer);
    xml += QStringLiteral("<method name=\"GetState\"><arg name=\"state\" type=\"a{sv}\" "
                          "direction=\"out\"/></method>\n");
    xml += property.arg(QStringLiteral("Phase"), QStringLiteral("s"));
    xml += property.arg(QStringLiteral("StatusMessage"), QStringLiteral("s"));
    xml += property.arg(QStringLiteral("ViewNames"), QStringLiteral("as"));
    xml += property.arg(QStringLiteral("ViewStatuses"), QStringLiteral("as"));
    xml += property.arg(QStringLiteral("LastTakeFolder"), QStringLiteral("s"));
    xml += property.arg(QStringLiteral("LastTakeResult"), QStringLiteral("s"));
    xml += QStringLiteral("</interface>\n");
    return xml;
}

// Returning true claims the call; an empty interface is accepted because a method call may leave
// it out, and the member alone then chooses the method.
bool ControlService::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    if (interface != m_names.interface && interface != propertiesInterface && !interface.isEmpty())
        return false; // introspection and the peer interface are Qt's
    // Every answer is given on the thread of the studio.
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(
            this, [this, message] { checkCaller(message); }, Qt::QueuedConnection);
    else
        checkCaller(message);
    return true;
}

// Senders already matched to this user are served at once. The first message from an unknown
// sender starts a GetConnectionUnixUser query, and later ones join its list, so a sender's calls
// are handled in the order they came.
void ControlService::checkCaller(const QDBusMessage &message)
{
    const QString sender = message.service();
    if (m_trustedSenders.contains(sender)) {
        handle(message);
        return;
    }
    // Held in order until the bus has said whose program this is; a
    // connection's unique name is never given to another one.
    auto pending = m_unchecked.find(sender);
    if (pending != m_unchecked.end()) {
        pending->append(message);
        return;
    }
    m_unchecked.insert(sender, {message});
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    question << sender;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, sender](QDBusPendingCallWatcher *w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                // A failed query becomes no user, which never equals m_user, so the sender's calls
                // are refused.
                callerChecked(sender,
                              reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
            });
}

// The answer is kept per unique name: a matched sender skips the query from then on, while a
// refused one is asked about again on its next call because nothing records the refusal.
void ControlService::callerChecked(const QString &sender, std::optional<uint> user)
{
    const QList<QDBusMessage> messages = m_unchecked.take(sender);
    if (user == m_user) {
        m_trustedSenders.insert(sender);
        for (const QDBusMessage &message : messages)
            handle(message);
        return;
    }
    qCWarning(lcApp).noquote()
        << QStringLiteral("Refused %1 call(s) on the session bus from %2 of %3: only the window's "
                          "own user may control it")
               .arg(messages.size())
               .arg(sender, user ? QStringLiteral("user %1").arg(*user)
                                 : QStringLiteral("an unknown user"));
    for (const QDBusMessage &message : messages)
        send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
            QStringLiteral("Only programs of the user who runs the window may control it.")));
}

// Property calls go to properties; the rest are chosen by member name, whether the interface was
// given or left empty.
void ControlService::handle(const QDBusMessage &message)
{
    if (message.interface() == propertiesInterface) {
        properties(message);
        return;
    }
    const QString member = message.member();
    if (member == QLatin1String("OpenPreviews"))
        command(message, MenuCommand::openPreviews);
    else if (member == QLatin1String("Record"))
        command(message, MenuCommand::recordAll);
    else if (member == QLatin1String("CancelCountdown"))
        command(message, MenuCommand::cancelCountdown);
    else if (member == QLatin1String("Stop"))
        command(message, MenuCommand::stopRecording);
    else if (member == QLatin1String("ChangeSetup"))
        command(message, MenuCommand::changeSetup);
    else if (member == QLatin1String("LoadScene"))
        loadScene(message);
    else if (member == QLatin1String("GetState"))
        send(message.createReply(state()));
    else
        send(message.createErrorReply(QDBusError::UnknownMethod,
                                      QStringLiteral("No method ") + member));
}

// Arguments are checked before the menu is asked, so a malformed call never triggers anything.
void ControlService::command(const QDBusMessage &message, MenuCommand command)
{
    if (!message.arguments().isEmpty()) {
        send(message.createErrorReply(invalidArgs,
                                      QStringLiteral("This method takes no arguments.")));
        return;
    }
    // The menu item's own rule, asked now: the same that enables the menu
    // and its shortcut.
    if (!m_menus->trigger(command)) {
        send(message.createErrorReply(m_names.notNow,
                                      controlRefusal(command, MenuState::of(*m_studio))));
        return;
    }
    // Judged at once because the trigger may already have moved the phase; the answer still waits
    // for publish so it carries the status message of that turn.
    Call call{message, command};
    judge(call);
    m_calls.push_back(std::move(call));
    changed();
}

// Checks run in order: argument shape, an absolute path, then the menu rule, each answered with
// its own error before anything is loaded.
void ControlService::loadScene(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 1 ||
        arguments.constFirst().metaType() != QMetaType::fromType<QString>()) {
        send(message.createErrorReply(invalidArgs,
                                      QStringLiteral("LoadScene takes the scene file's path.")));
        return;
    }
    const QString path = arguments.constFirst().toString();
    // A path relative to the window's own folder would surprise the caller.
    if (path.isEmpty() || QDir::isRelativePath(path)) {
        send(message.createErrorReply(
            invalidArgs, QStringLiteral("The scene file must be given by its full path.")));
        return;
    }
    if (!m_menus->isEnabled(MenuCommand::loadScene)) {
        send(message.createErrorReply(
            m_names.notNow, controlRefusal(MenuCommand::loadScene, MenuState::of(*m_studio))));
        return;
    }
    // The flow behind Load Scene…'s panel: the file is read, checked and
    // loaded, or the status line says why not and the setup stays.
    const Studio::SceneLoad loaded = m_studio->loadSceneFrom(path);
    Call call{message, MenuCommand::loadScene};
    // The load finishes inside the call, so the verdict is known here and judge leaves it alone;
    // for a scene that fails its checks the client gets Refused with the status line's reason.
    call.verdict = loaded == Studio::SceneLoad::loaded ? Verdict::done : Verdict::refused;
    m_calls.push_back(std::move(call));
    changed();
}

void ControlService::properties(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    // Get, GetAll and Set all name the interface first; a missing or foreign one is refused before
    // the member is looked at.
    const QString interface = arguments.isEmpty() ? QString() : arguments.constFirst().toString();
    if (interface != m_names.interface) {
        send(message.createErrorReply(QDBusError::UnknownInterface,
                                      QStringLiteral("No interface ") + interface));
        return;
    }
    // Argument counts must match exactly: Get with one argument, for instance, falls to the
    // unknown-call error.
    if (member == QLatin1String("GetAll") && arguments.size() == 1) {
        send(message.createReply(state()));
    } else if (member == QLatin1String("Get") && arguments.size() == 2) {
        const QVariantMap values = state();
        const QString name = arguments.at(1).toString();
        if (!values.contains(name))
            send(message.createErrorReply(QDBusError::UnknownProperty,
                                          QStringLiteral("No property ") + name));
        else
            send(message.createReply(QVariant::fromValue(QDBusVariant(values.value(name)))));
    } else if (member == QLatin1String("Set")) {
        send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                      QStringLiteral("The properties can only be read.")));
    } else {
        send(message.createErrorReply(invalidArgs, QStringLiteral("Unknown call ") + member));
    }
}

// A take reads "running" from Starting on; Recording to Stopping keeps it, since both are take
// phases, and leaving the take phases for any other phase sets "saved" or, when the studio reports
// a failure, "warnings".
void ControlService::phaseChanged()
{
    const Studio::Phase was = m_phase;
    m_phase = m_studio->phase();
    if (m_phase == Studio::Starting)
        m_lastTakeResult = QStringLiteral("running");
    else if (takeRunsIn(was) && !takeRunsIn(m_phase))
        m_lastTakeResult =
            m_studio->failed() ? QStringLiteral("warnings") : QStringLiteral("saved");
    // Every phase is seen here, also those that last only a moment.
    for (Call &call : m_calls)
        judge(call);
    changed();
}

void ControlService::judge(Call &call) const
{
    // A verdict, once given, is final; only waiting calls are looked at again.
    if (call.verdict != Verdict::waiting)
        return;
    const Studio::Phase phase = m_studio->phase();
    switch (call.command) {
    // Done once previews are open or the studio is busy; Idle refuses unless a screen permission
    // is still pending, and any other phase keeps the call waiting.
    case MenuCommand::openPreviews:
        if (phase == Studio::Preview || Studio::busyIn(phase))
            call.verdict = Verdict::done;
        else if (phase == Studio::Idle && !m_studio->screenPermissionPending())
            call.verdict = Verdict::refused; // the status line says why
        return;
    case MenuCommand::recordAll:
        // takeBegan records that this call saw Starting, so a later Stopping counts as done, while
        // Stopping without it refuses. Countdown and Closing keep it waiting; Preview after a
        // cancel refuses.
        if (phase == Studio::Starting)
            call.takeBegan = true;
        else if (phase == Studio::Recording || (phase == Studio::Stopping && call.takeBegan))
            call.verdict = Verdict::done;
        else if (phase != Studio::Countdown && phase != Studio::Closing)
            call.verdict = Verdict::refused; // canceled, or the take could not begin
        return;
    case MenuCommand::changeSetup:
        // Waits for Idle; no phase refuses this call here.
        if (phase == Studio::Idle)
            call.verdict = Verdict::done;
        return;
    default:
        // cancelCountdown and stopRecording count as done once the menu accepted them; loadScene
        // calls arrive already decided.
        call.verdict = Verdict::done;
        return;
    }
}

void ControlService::changed()
{
    // Once per turn of the event loop: a step of the studio sets its phase
    // and its message one after the other, and a client sees them together.
    if (m_publishQueued)
        return;
    m_publishQueued = true;
    // A zero timer fires after the current events, so one publish covers every change made in this
    // turn.
    QTimer::singleShot(0, this, &ControlService::publish);
}

void ControlService::publish()
{
    m_publishQueued = false;
    const QVariantMap now = state();
    QVariantMap changes;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key missing from the previous map reads as an invalid QVariant, which differs from any
        // value, so it is included.
        if (m_published.value(it.key()) != it.value())
            changes.insert(it.key(), it.value());
    }
    m_published = now;
    if (!changes.isEmpty() && m_registered) {
        QDBusMessage signal = QDBusMessage::createSignal(m_names.path, propertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        // Arguments of PropertiesChanged: the interface, the changed values, and an empty list of
        // invalidated names.
        signal << m_names.interface << changes << QStringList();
        m_bus.send(signal);
    }
    // The answers after the signal, so that a caller that follows the
    // signals has seen the change its answer speaks of.
    const QString message = m_studio->message();
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->verdict == Verdict::waiting) {
            ++it;
            continue;
        }
        // Every decided call is answered with the same current status message, as a plain reply or
        // as a Refused error, and removed; waiting calls stay for a later turn.
        send(it->verdict == Verdict::done ? it->message.createReply(message)
                                          : it->message.createErrorReply(m_names.refused, message));
        it = m_calls.erase(it);
    }
}

// Without registration nothing is sent, so replies made after a failed registerOn are dropped.
void ControlService::send(const QDBusMessage &reply)
{
    if (m_registered)
        m_bus.send(reply);
}

} // namespace orvendel
