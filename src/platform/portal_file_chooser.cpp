#include "platform/portal_file_chooser.h"

#include "platform/logging.h"
#include "platform/parent_window.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace orvendel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Choosing folders came with version 3 of the interface.
constexpr uint directorySinceVersion = 3;
// How long the portal may take to say whether it has a file chooser.
constexpr int versionWaitMs = 3000;

constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// One rule of a filter: 0 is a glob pattern, 1 a MIME type.
struct FilterRule
{
    uint kind = 0;
    QString pattern;
};

struct Filter
{
    QString name;
    QList<FilterRule> rules;
};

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
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Receives the request's Response; QtDBus names the slot by signature.
class ResponseWaiter : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    QString requestPath;
    QString portalOwner;
    std::optional<uint> response;
    QVariantMap results;
    QEventLoop loop;

public slots:
    void onResponse(uint code, const QVariantMap &answer)
    {
        if (!calledFromDBus() || message().path() != requestPath ||
            message().service() != portalOwner || response)
            return;
        response = code;
        results = answer;
        loop.quit();
    }
};

QString newToken()
{
    return QStringLiteral("orvendel%1")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

bool running = false;

// The version of the portal's file chooser and the unique name of the
// portal, or nothing when no portal with a file chooser is on the bus.
std::optional<std::pair<uint, QString>> chooserVersion(const QDBusConnection &bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << chooserInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, versionWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcApp).noquote() << "No desktop file chooser:" << reply.errorName()
                                << reply.errorMessage();
        return std::nullopt;
    }
    const uint version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    if (version == 0)
        return std::nullopt;
    return std::pair{version, reply.service()};
}

PortalFileChooser::Answer ask(const QString &method, const QString &title, QVariantMap options,
                              bool needsDirectories)
{
    using Answer = PortalFileChooser::Answer;
    using Outcome = PortalFileChooser::Outcome;
    if (running)
        return Answer{Outcome::cancelled, {}}; // one chooser at a time
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    const auto version = chooserVersion(bus);
    if (!version || (needsDirectories && version->first < directorySinceVersion))
        return {};
    qDBusRegisterMetaType<FilterRule>();
    qDBusRegisterMetaType<QList<FilterRule>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();

    running = true;
    ResponseWaiter waiter;
    waiter.portalOwner = version->second;
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // Listen before asking: the portal may answer at once.
    waiter.requestPath = QStringLiteral("%1/request/%2/%3").arg(portalPath, sender, token);
    bus.connect(QString(), QString(), requestInterface, QStringLiteral("Response"), &waiter,
                SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface, method);
    call << portalParentWindow() << title << options;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    bool callFailed = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &waiter,
                     [&waiter, &callFailed](QDBusPendingCallWatcher *finished) {
                         QDBusPendingReply<QDBusObjectPath> reply = *finished;
                         if (reply.isError()) {
                             qCInfo(lcApp).noquote()
                                 << "The desktop file chooser failed:" << reply.error().name()
                                 << reply.error().message();
                             callFailed = true;
                             waiter.loop.quit();
                             return;
                         }
                         // Portals older than handle_token pick their own path.
                         waiter.requestPath = reply.value().path();
                     });
    // A portal that goes away answers nothing: the chooser counts as cancelled.
    QDBusServiceWatcher gone(portalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &waiter,
                     [&waiter] { waiter.loop.quit(); });
    {
        InputBlocker blocker;
        waiter.loop.exec();
    }
    bus.disconnect(QString(), QString(), requestInterface, QStringLiteral("Response"), &waiter,
                   SLOT(onResponse(uint, QVariantMap)));
    running = false;

    if (callFailed)
        return {};
    if (!waiter.response) {
        // Take down the dialog of a portal that may still show one.
        bus.asyncCall(QDBusMessage::createMethodCall(portalService, waiter.requestPath,
                                                     requestInterface, QStringLiteral("Close")));
        return Answer{Outcome::cancelled, {}};
    }
    if (*waiter.response != responseSuccess) {
        if (*waiter.response != responseCancelled)
            qCInfo(lcApp) << "The desktop file chooser ended without a choice (response"
                          << *waiter.response << ")";
        return Answer{Outcome::cancelled, {}};
    }
    const QStringList uris = waiter.results.value(QStringLiteral("uris")).toStringList();
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    if (!url.isLocalFile()) {
        qCInfo(lcApp).noquote() << "The desktop file chooser gave no local file:" << url.toString();
        return Answer{Outcome::cancelled, {}};
    }
    return Answer{Outcome::chosen, url.toLocalFile()};
}

} // namespace

PortalFileFilter portalFileFilter(const QString &nameFilter)
{
    // "Name (*.a *.b)", or bare patterns "*.a *.b".
    static const QRegularExpression withName(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = withName.match(nameFilter);
    PortalFileFilter filter;
    const QString patterns = match.hasMatch() ? match.captured(2) : nameFilter;
    filter.name = match.hasMatch() ? match.captured(1).trimmed() : nameFilter.trimmed();
    filter.patterns = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (filter.name.isEmpty())
        filter.name = filter.patterns.join(QLatin1Char(' '));
    return filter;
}

PortalFileChooser::Answer PortalFileChooser::open(const OpenPanelOptions &options)
{
    const bool directory = options.canChooseDirectories && !options.canChooseFiles;
    QVariantMap request{{QStringLiteral("multiple"), options.allowsMultipleSelection}};
    if (directory)
        request.insert(QStringLiteral("directory"), true);
    const QList<Filter> filters = portalFilters(options.nameFilters);
    if (!directory && !filters.isEmpty()) {
        request.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        request.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    return ask(QStringLiteral("OpenFile"), options.title, request, directory);
}

PortalFileChooser::Answer PortalFileChooser::save(const SavePanelOptions &options)
{
    QVariantMap request;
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

#include "portal_file_chooser.moc"
