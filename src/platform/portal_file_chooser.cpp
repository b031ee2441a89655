// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/portal_file_chooser.h"

#include "platform/logging.h"
#include "platform/parent_window.h"
#include "platform/portal_request.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QEventLoop>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace orvendel {

namespace {

// Used both as the interface of the portal calls and as the interface whose version property is
// read.
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// Choosing folders came with version 3 of the interface.
constexpr uint directorySinceVersion = 3;
// How long the portal may take to say whether it has a file chooser.
constexpr int versionWaitMs = 3000;

// One rule of a filter: 0 is a glob pattern, 1 a MIME type.
struct FilterRule
{
    // Filled with 0 for every rule built here, so each pattern is sent as a glob.
    uint kind = 0;
    QString pattern;
};

struct Filter
{
    QString name;
    QList<FilterRule> rules;
};

// Marshals a rule as a (us) structure; with the Filter operators below, a list of filters goes out
// as a(sa(us)).
QDBusArgument &operator<<(QDBusArgument &argument, const FilterRule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace orvendel

Q_DECLARE_METATYPE(orvendel::FilterRule)
Q_DECLARE_METATYPE(orvendel::Filter)

namespace orvendel {

namespace {

// A name filter that yields no patterns, such as "Images ()", is dropped rather than sent as an
// empty filter.
QList<Filter> portalFilters(const QStringList &nameFilters)
{
    QList<Filter> filters;
    for (const QString &nameFilter : nameFilters) {
        const PortalFileFilter parsed = portalFileFilter(nameFilter);
        Filter filter{parsed.name, {}};
        for (const QString &pattern : parsed.patterns)
            filter.rules.append(FilterRule{0, pattern});
        if (!filter.rules.isEmpty())
            filters.append(filter);
    }
    return filters;
}

// While the chooser is open, our windows get no input, as under a modal
// panel: the user answers the chooser first.
class InputBlocker : public QObject
{
public:
    // Installed on the application object, so it sees the events of every object; the destructor
    // removes it, which ties the blocking to the blocker's scope.
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            // Returning true swallows the event; paint, timer and D-Bus events still pass, so the
            // nested loop can receive the portal's answer.
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Set for the whole of ask, including its nested event loops, so a second request started from an
// event during that time is turned away.
bool running = false;

// Runs the application's events, with no input reaching our windows, until
// the loop is told to quit (unless it is done already).
void runBlockingInput(QEventLoop &loop, bool done)
{
    // A quit that came before exec would be lost and exec would wait for a signal that already
    // fired, so a finished wait returns at once.
    if (done)
        return;
    InputBlocker blocker;
    loop.exec();
}

// The version of the portal's file chooser, or nothing when no portal with a
// file chooser is on the bus.
std::optional<uint> chooserVersion(QDBusConnection &bus)
{
    // A D-Bus Properties.Get of the FileChooser interface's version property on the portal object;
    // a portal without that interface answers with an error.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << chooserInterface << QStringLiteral("version");
    // After 3000 ms the call ends with an error reply, which counts below as no file chooser.
    QDBusPendingCallWatcher watcher(bus.asyncCall(get, versionWaitMs));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    runBlockingInput(loop, watcher.isFinished());
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcApp).noquote() << "No desktop file chooser:" << reply.errorName()
                                << reply.errorMessage();
        return std::nullopt;
    }
    // The property arrives wrapped in a QDBusVariant; a value that is not a number converts to 0
    // and is treated like no chooser.
    const uint version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    if (version == 0)
        return std::nullopt;
    return version;
}

// Every plain return {} here leaves the outcome unavailable, so the caller falls back to its own
// panel; cancelled means the chooser ran and gave nothing usable.
PortalFileChooser::Answer askPortal(QDBusConnection &bus, const QString &method,
                                    const QString &title, QVariantMap options,
                                    bool needsDirectories)
{
    using Answer = PortalFileChooser::Answer;
    using Outcome = PortalFileChooser::Outcome;
    const auto version = chooserVersion(bus);
    // Folder choice needs version 3; for example, a version 2 portal asked for a directory returns
    // unavailable.
    if (!version || (needsDirectories && *version < directorySinceVersion))
        return {};
    // Must happen before request.call, because QtDBus marshals the filters stored in options only
    // when the message is built.
    qDBusRegisterMetaType<FilterRule>();
    qDBusRegisterMetaType<QList<FilterRule>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();

    options.insert(QStringLiteral("modal"), true);
    PortalRequest request(bus);
    std::optional<PortalResponse> response;
    QEventLoop loop;
    // finished is reported once, so the loop quits once, with the response stored before it.
    QObject::connect(&request, &PortalRequest::finished, &loop,
                     [&response, &loop](const PortalResponse &answer) {
                         response = answer;
                         loop.quit();
                     });
    // The portal method takes the parent window handle and the title, then the options; the handle
    // is empty while no window has been exported.
    request.call(chooserInterface, method, {portalParentWindow(), title}, options);
    runBlockingInput(loop, response.has_value());

    // response is set once the loop has returned; an empty code means the call failed or the
    // portal left the bus.
    if (!response->code) {
        // A portal that goes away answers nothing: the chooser counts as cancelled.
        if (response->portalGone)
            return Answer{Outcome::cancelled, {}};
        qCInfo(lcApp).noquote() << "The desktop file chooser failed:" << response->errorName
                                << response->error;
        return {};
    }
    // Code 1 (the user cancelled) is not logged; any other code is, and both give cancelled rather
    // than unavailable.
    if (*response->code != PortalResponse::success) {
        if (*response->code != PortalResponse::cancelled)
            qCInfo(lcApp) << "The desktop file chooser ended without a choice (response"
                          << *response->code << ")";
        return Answer{Outcome::cancelled, {}};
    }
    // Only the first URI is used, even when multiple selection was asked for, since Answer holds
    // one path.
    const QStringList uris = response->results.value(QStringLiteral("uris")).toStringList();
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    // An empty uris list gives an empty QUrl, which is not a local file, so it also ends as
    // cancelled.
    if (!url.isLocalFile()) {
        qCInfo(lcApp).noquote() << "The desktop file chooser gave no local file:" << url.toString();
        return Answer{Outcome::cancelled, {}};
    }
    return Answer{Outcome::chosen, url.toLocalFile()};
}

PortalFileChooser::Answer ask(const QString &method, const QString &title,
                              const QVariantMap &options, bool needsDirectories)
{
    // A request arriving while one runs gets cancelled, not unavailable, so the caller does not
    // open its own panel either.
    if (running)
        return {PortalFileChooser::Outcome::cancelled, {}}; // one chooser at a time
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the answer stays unavailable.
    if (!bus.isConnected())
        return {};
    running = true;
    PortalFileChooser::Answer answer = askPortal(bus, method, title, options, needsDirectories);
    running = false;
    return answer;
}

} // namespace

PortalFileFilter portalFileFilter(const QString &nameFilter)
{
    // "Name (*.a *.b)", or bare patterns "*.a *.b".
    static const QRegularExpression withName(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = withName.match(nameFilter);
    PortalFileFilter filter;
    // "PNG images (*.png *.PNG)" gives the name "PNG images" and the patterns "*.png" and "*.PNG";
    // "*.a *.b" does not match and gives both patterns, its trimmed self as name.
    const QString patterns = match.hasMatch() ? match.captured(2) : nameFilter;
    filter.name = match.hasMatch() ? match.captured(1).trimmed() : nameFilter.trimmed();
    filter.patterns = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "(*.txt)" matches with an empty name, which then becomes "*.txt".
    if (filter.name.isEmpty())
        filter.name = filter.patterns.join(QLatin1Char(' '));
    return filter;
}

PortalFileChooser::Answer PortalFileChooser::open(const OpenPanelOptions &options)
{
    // With both files and directories allowed the request is a plain file request, so no version
    // check applies.
    const bool directory = options.canChooseDirectories && !options.canChooseFiles;
    QVariantMap request{{QStringLiteral("multiple"), options.allowsMultipleSelection}};
    if (directory)
        request.insert(QStringLiteral("directory"), true);
    const QList<Filter> filters = portalFilters(options.nameFilters);
    // Filters are left out of a folder request, whatever name filters were given.
    if (!directory && !filters.isEmpty()) {
        request.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        request.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    return ask(QStringLiteral("OpenFile"), options.title, request, directory);
}

PortalFileChooser::Answer PortalFileChooser::save(const SavePanelOptions &options)
{
    QVariantMap request;
    // An empty proposed name is not sent, so the portal picks its own default.
    if (!options.proposedFileName.isEmpty())
        request.insert(QStringLiteral("current_name"), options.proposedFileName);
    const QList<Filter> filters = portalFilters(options.nameFilters);
    if (!filters.isEmpty()) {
        request.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        request.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    return ask(QStringLiteral("SaveFile"), options.title, request, false);
}

} // namespace orvendel
