// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_client.h"

#include "app/properties_proxy.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <cmath>

namespace orvendel {

namespace {

// Opening 4K cameras, or a countdown and the start of every source, takes a
// while; a window that has not answered by then is stuck.
constexpr int defaultTimeoutMs = 120'000;

// Shared by run and failure: a bus name that is not registered and a window that has gone away
// read the same.
const QString noWindowText = QStringLiteral("No Orvendel window is running.");

QString takeWarningsText()
{
    // The window's own summary of such a take.
    return QStringLiteral("Take ended with warnings. Check per-view messages and "
                          "RecordingLog.txt in the take folder.");
}

} // namespace

QString ControlArguments::usage()
{
    return QStringLiteral(
        "Usage: orvendel control COMMAND [--timeout S]\n"
        "Drives the Orvendel window that runs in this desktop session.\n"
        "\n"
        "Commands:\n"
        "  status [--json]   the phase, the status line, each view's status, the last take\n"
        "  open              open previews; returns once they are open\n"
        "  record            Record All; returns once the take records (after the countdown)\n"
        "  stop              Stop Recording; the files are finished afterwards\n"
        "  cancel            Cancel Countdown\n"
        "  load FILE         load a scene file, as Load Scene… does\n"
        "  wait-saved        wait until the running (or last) take has every file saved;\n"
        "                    prints its folder\n"
        "\n"
        "Options:\n"
        "  --timeout S       give up after S seconds (default: 120, wait-saved: none)\n"
        "\n"
        "Exit status: 0 done, 1 the window refused or the take ended with warnings (the\n"
        "reason on standard error), 2 wrong usage, 3 no window runs, 4 timed out.\n");
}

// Options may come before or after the command. The first word that is not an option names the
// command, and later words are its arguments.
ControlArguments parseControlArguments(const QStringList &arguments)
{
    ControlArguments parsed;
    // Marks the result invalid and returns a copy of it, so every error path returns in one
    // expression.
    const auto invalid = [&parsed](const QString &error) {
        parsed.command = ControlArguments::Command::invalid;
        parsed.error = error;
        return parsed;
    };
    using Command = ControlArguments::Command;
    static const QList<std::pair<QString, Command>> commands{
        {QStringLiteral("status"), Command::status},        {QStringLiteral("open"), Command::open},
        {QStringLiteral("record"), Command::record},        {QStringLiteral("stop"), Command::stop},
        {QStringLiteral("cancel"), Command::cancel},        {QStringLiteral("load"), Command::load},
        {QStringLiteral("wait-saved"), Command::waitSaved},
    };
    bool named = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            parsed.command = Command::help;
            return parsed;
        }
        if (arg == QLatin1String("--json")) {
            parsed.json = true;
            continue;
        }
        if (arg == QLatin1String("--timeout") || arg.startsWith(QLatin1String("--timeout="))) {
            QString value;
            if (arg.contains(QLatin1Char('=')))
                value = arg.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400 * 7)
                return invalid(QStringLiteral("--timeout needs a positive number of seconds."));
            parsed.timeout = seconds;
            continue;
        }
        // An unknown first word starting with '-' is reported as an option, anything else as a
        // command.
        if (!named) {
            const auto found = std::find_if(commands.cbegin(), commands.cend(),
                                            [&arg](const auto &c) { return c.first == arg; });
            if (found == commands.cend())
                return invalid(arg.startsWith(QLatin1Char('-'))
                                   ? QStringLiteral("Unknown option: ") + arg
                                   : QStringLiteral("Unknown command: ") + arg);
            parsed.command = found->second;
            named = true;
            continue;
        }
        // Only load takes a word, and only one non-empty word; an empty or second word is
        // unexpected.
        if (parsed.command == Command::load && parsed.file.isEmpty() && !arg.isEmpty()) {
            parsed.file = arg;
            continue;
        }
        return invalid(QStringLiteral("Unexpected argument: ") + arg);
    }
    if (!named)
        return invalid(QStringLiteral("control needs a command."));
    if (parsed.command == Command::load && parsed.file.isEmpty())
        return invalid(QStringLiteral("load needs a scene file."));
    // Checked after every argument is read, so --json may come before the command.
    if (parsed.json && parsed.command != Command::status)
        return invalid(QStringLiteral("--json goes with status."));
    return parsed;
}

// The streams are kept by reference, so the caller must keep them alive while the client runs.
ControlClient::ControlClient(const QDBusConnection &bus, ControlNames names, QTextStream &out,
                             QTextStream &err)
    : m_bus(bus), m_names(std::move(names)), m_out(out), m_err(err)
{}

int ControlClient::run(const ControlArguments &arguments)
{
    // Looking up the bus name first means a window that is not running gives noWindow at once,
    // without waiting for a call to time out.
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(m_names.service)) {
        m_err << noWindowText << Qt::endl;
        return noWindow;
    }
    // Seconds become milliseconds rounded up: 2.5 gives 2500, and 0.0001 gives 1 rather than 0.
    const int timeoutMs =
        arguments.timeout ? int(std::ceil(*arguments.timeout * 1000)) : defaultTimeoutMs;
    using Command = ControlArguments::Command;
    switch (arguments.command) {
    case Command::status:
        return status(arguments.json);
    case Command::open:
        return command(QStringLiteral("OpenPreviews"), {}, timeoutMs, false);
    case Command::record:
        return command(QStringLiteral("Record"), {}, timeoutMs, true);
    case Command::stop:
        return command(QStringLiteral("Stop"), {}, timeoutMs, false);
    case Command::cancel:
        return command(QStringLiteral("CancelCountdown"), {}, timeoutMs, false);
    case Command::load:
        // The window's folder is not ours: the path goes whole.
        return command(QStringLiteral("LoadScene"), {QFileInfo(arguments.file).absoluteFilePath()},
                       timeoutMs, false);
    case Command::waitSaved:
        return waitSaved(arguments.timeout);
    // runControlCommand answers help and invalid lines before any client exists, so reaching here
    // is a usage error.
    case Command::help:
    case Command::invalid:
        break;
    }
    return usageError;
}

// The code is written only on failure, so callers start it at done.
std::optional<QVariantMap> ControlClient::readState(int &code)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_names.service, m_names.path, m_names.interface, QStringLiteral("GetState"));
    // State is always read with the default timeout, not the one given by --timeout.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, defaultTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        code = failure(reply, defaultTimeoutMs);
        return std::nullopt;
    }
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

int ControlClient::status(bool json)
{
    int code = done;
    const auto state = readState(code);
    if (!state)
        return code;
    // Names and statuses are separate lists matched by position. The statuses set the count, and a
    // view without a name gets an empty one.
    const QStringList names = state->value(QStringLiteral("ViewNames")).toStringList();
    const QStringList statuses = state->value(QStringLiteral("ViewStatuses")).toStringList();
    const QString phase = state->value(QStringLiteral("Phase")).toString();
    const QString message = state->value(QStringLiteral("StatusMessage")).toString();
    const QString folder = state->value(QStringLiteral("LastTakeFolder")).toString();
    const QString result = state->value(QStringLiteral("LastTakeResult")).toString();
    if (json) {
        QJsonArray views;
        for (int i = 0; i < statuses.size(); ++i)
            views.append(QJsonObject{{"name", names.value(i)}, {"status", statuses.at(i)}});
        const QJsonObject object{{"phase", phase},
                                 {"message", message},
                                 {"views", views},
                                 {"lastTakeFolder", folder},
                                 {"lastTakeResult", result}};
        // Compact, so the whole state is a single line of output.
        m_out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))
              << Qt::endl;
        return done;
    }
    m_out << "Phase: " << phase << Qt::endl;
    m_out << "Message: " << message << Qt::endl;
    // Views are numbered from 1, as "View 1 (name): status".
    for (int i = 0; i < statuses.size(); ++i)
        m_out << "View " << (i + 1) << " (" << names.value(i) << "): " << statuses.at(i)
              << Qt::endl;
    if (folder.isEmpty())
        m_out << "Last take: none" << Qt::endl;
    else
        m_out << "Last take: " << folder << " (" << result << ")" << Qt::endl;
    return done;
}

int ControlClient::command(const QString &method, const QVariantList &arguments, int timeoutMs,
                           bool printTake)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_names.service, m_names.path, m_names.interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failure(reply, timeoutMs);
    // Prints the window's reply text, which is empty if the reply carries no argument.
    m_out << reply.arguments().value(0).toString() << Qt::endl;
    // For record, a second GetState reads the new take's folder. If that read fails, the folder
    // line is left out and the command still returns done.
    if (printTake) {
        int code = done;
        if (const auto state = readState(code))
            m_out << "Take folder: " << state->value(QStringLiteral("LastTakeFolder")).toString()
                  << Qt::endl;
    }
    return done;
}

int ControlClient::failure(const QDBusMessage &reply, int timeoutMs)
{
    const QString name = reply.errorName();
    // The window's own error names mean it declined. Its message is printed as is.
    if (name == m_names.notNow || name == m_names.refused) {
        m_err << reply.errorMessage() << Qt::endl;
        return refused;
    }
    // Other errors are sorted by their bus error type.
    const QDBusError::ErrorType type = QDBusError(reply).type();
    if (type == QDBusError::NoReply || type == QDBusError::Timeout ||
        type == QDBusError::TimedOut) {
        // Reports the limit in seconds; the default timeout prints as 120.
        m_err << "The window did not answer within " << (timeoutMs / 1000.0) << " seconds."
              << Qt::endl;
        return timedOut;
    }
    if (type == QDBusError::ServiceUnknown || type == QDBusError::Disconnected ||
        type == QDBusError::UnknownObject) {
        m_err << noWindowText << Qt::endl;
        return noWindow;
    }
    // Any other error counts as a refusal. Its message is printed, or its name when there is no
    // message.
    m_err << (reply.errorMessage().isEmpty() ? name : reply.errorMessage()) << Qt::endl;
    return refused;
}

// Without a timeout this waits for as long as the window keeps running.
int ControlClient::waitSaved(std::optional<double> timeout)
{
    // Subscribed before the first look, so that no change falls between.
    PropertiesProxy properties(m_names.service, m_names.path, m_bus);
    // Stops the wait when the window's bus name goes away, for example when the window quits.
    QDBusServiceWatcher watcher(m_names.service, m_bus,
                                QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    int code = -1;
    // Only the first result counts; later events that try to finish again change nothing.
    const auto finish = [&](int c) {
        if (code < 0) {
            code = c;
            loop.quit();
        }
    };

    int readCode = done;
    const auto first = readState(readCode);
    if (!first)
        return readCode;
    // The last take's folder before waiting; a countdown that ends with it unchanged means no new
    // take began.
    const QString firstFolder = first->value(QStringLiteral("LastTakeFolder")).toString();
    bool countdownSeen = false;

    // Decides from the whole state; a change only says when to look again.
    const auto look = [&](const QVariantMap &state) {
        const QString phase = state.value(QStringLiteral("Phase")).toString();
        const QString folder = state.value(QStringLiteral("LastTakeFolder")).toString();
        const QString result = state.value(QStringLiteral("LastTakeResult")).toString();
        // Seeing a countdown arms the check below that tells a canceled or refused take from a
        // recorded one.
        if (phase == QLatin1String("countdown")) {
            countdownSeen = true;
            return; // a take is about to begin
        }
        if (result == QLatin1String("running"))
            return;
        // For example, canceling the countdown leaves the phase and the folder as they were
        // before, so the wait ends as refused with the window's status line.
        if (countdownSeen && folder == firstFolder) {
            // The countdown ended without a take: canceled, or refused.
            m_err << state.value(QStringLiteral("StatusMessage")).toString() << Qt::endl;
            return finish(refused);
        }
        if (result == QLatin1String("saved")) {
            m_out << folder << Qt::endl;
            return finish(done);
        }
        if (result == QLatin1String("warnings")) {
            m_out << folder << Qt::endl;
            m_err << takeWarningsText() << Qt::endl;
            return finish(refused);
        }
        // Any other result, including none at all, ends the wait as refused.
        m_err << "No take has been recorded in this window yet." << Qt::endl;
        finish(refused);
    };

    QObject::connect(&properties, &PropertiesProxy::PropertiesChanged, &loop,
                     [&](const QString &interface, const QVariantMap &, const QStringList &) {
                         // The signal's own contents are not used: every relevant change rereads
                         // the full state through GetState. Changes on other interfaces, or any
                         // that come after a result, are ignored.
                         if (interface != m_names.interface || code >= 0)
                             return;
                         int c = done;
                         if (const auto state = readState(c))
                             look(*state);
                         else
                             finish(c);
                     });
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
        m_err << "The window closed before the take was saved." << Qt::endl;
        finish(noWindow);
    });
    QTimer timer;
    if (timeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            m_err << "The take was not saved within " << *timeout << " seconds." << Qt::endl;
            finish(timedOut);
        });
        // The timer runs only when a timeout was given.
        timer.start(int(std::ceil(*timeout * 1000)));
    }
    // The first look can decide at once. For example, if the last take is already saved, its
    // folder is printed without waiting.
    look(*first);
    // The loop runs only if no result has been set yet, because the first look may already have
    // called finish.
    if (code < 0)
        loop.exec();
    return code;
}

int runControlCommand(int argc, char *argv[], const QStringList &arguments)
{
    const ControlArguments parsed = parseControlArguments(arguments);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Help and usage errors are answered before any application object or bus connection exists.
    if (parsed.command == ControlArguments::Command::help) {
        out << ControlArguments::usage();
        return ControlClient::done;
    }
    if (parsed.command == ControlArguments::Command::invalid) {
        err << parsed.error << "\n\n" << ControlArguments::usage();
        return ControlClient::usageError;
    }
    QCoreApplication app(argc, argv);
    // The command speaks through its output; Qt's own notes stay quiet.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    ControlClient client(QDBusConnection::sessionBus(), ControlNames::current(), out, err);
    return client.run(parsed);
}

} // namespace orvendel
