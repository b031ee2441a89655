// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"
#include "app/application_services.h"
#include "app/command_line.h"
#include "app/control_client.h"
#include "app/headless_recording.h"
#include "app/recover_command.h"
#include "app/unix_signal_watcher.h"
#include "media/gst_handles.h"
#include "studio/logo_renderer_burn_in.h"
#include "studio/studio.h"
#include "ui/window_handle_export.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickView>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

using namespace orvendel;

namespace {

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvendel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDEL_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvendel.com"));
}

// The test sources asked for, each --test-camera listing read; none (the
// reason printed) when one cannot be read.
std::optional<TestSourceOptions> readTestSources(const CommandLine &line)
{
    Result<TestSourceOptions> options = testSourceOptions(line);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(options.failure().message));
        return std::nullopt;
    }
    return std::move(options.value());
}

int runWindow(int argc, char *argv[], const CommandLine &line)
{
    QApplication app(argc, argv);
    describeApplication();
    std::optional<TestSourceOptions> testOptions = readTestSources(line);
    if (!testOptions)
        return 2;
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVENDEL_IDENTIFIER));
    // Closing the window runs the quit gating instead.
    QApplication::setQuitOnLastWindowClosed(false);
    ensureGstreamer();
    AppDelegate delegate(AppDelegate::Options{.testSources = line.testSources,
                                              .scenePath = line.scenePath,
                                              .testSourceOptions = std::move(*testOptions)});
    delegate.applicationDidFinishLaunching();
    // The desktop's dialogs (screen sharing, the file chooser) attach to
    // the window through its handle.
    WindowHandleExport windowHandle(delegate.window());
    app.exec();
    return 0;
}

// The command line speaks through its own output; our informational log
// lines stay quiet there unless asked for with QT_LOGGING_RULES.
void quietInformationalLogging()
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("orvendel.*.info=false\n"
                                                        "orvendel.*.debug=false"));
}

int runSources(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    describeApplication();
    quietInformationalLogging();
    std::optional<TestSourceOptions> testOptions = readTestSources(line);
    if (!testOptions)
        return 2;
    ensureGstreamer();
    ApplicationServices services =
        ApplicationServices::create(line.testSources, false, std::move(*testOptions));
    Studio studio(services.studioServices());
    studio.refresh();
    QTextStream out(stdout);
    printSources(&studio, out);
    return 0;
}

int runRecord(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    describeApplication();
    quietInformationalLogging();
    std::optional<TestSourceOptions> testOptions = readTestSources(line);
    if (!testOptions)
        return HeadlessRecording::couldNotStart;
    ensureGstreamer();
    ApplicationServices services =
        ApplicationServices::create(line.testSources, false, std::move(*testOptions));
    StudioServices studioServices = services.studioServices();
    if (line.seconds)
        studioServices.makeRecorder =
            recordersOfLength(std::move(studioServices.makeRecorder), *line.seconds);
    auto studio = std::make_unique<Studio>(std::move(studioServices));
    QTextStream out(stdout);
    QTextStream err(stderr);
    HeadlessRecording run(studio.get(), line, out, err);
    UnixSignalWatcher stopSignals({SIGINT, SIGTERM});
    QObject::connect(&stopSignals, &UnixSignalWatcher::received, &run,
                     &HeadlessRecording::requestStop);
    int status = HeadlessRecording::couldNotStart;
    QObject::connect(&run, &HeadlessRecording::finished, &app, [&](int s) {
        status = s;
        QCoreApplication::exit(s);
    });
    QMetaObject::invokeMethod(&run, &HeadlessRecording::start, Qt::QueuedConnection);
    app.exec();
    return status;
}

int runRecover(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    describeApplication();
    quietInformationalLogging();
    ensureGstreamer();
    QTextStream out(stdout);
    QTextStream err(stderr);
    LogoRendererBurnIn logos;
    RecoverCommand recover(line.destination.value_or(Studio::defaultDestination()), &logos, out,
                           err);
    int status = RecoverCommand::folderUnreadable;
    QObject::connect(&recover, &RecoverCommand::done, &app, [&](int s) {
        status = s;
        QCoreApplication::exit(s);
    });
    recover.start();
    app.exec();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);

    switch (line.mode) {
    case CommandLine::Mode::help:
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return 0;
    case CommandLine::Mode::version:
        std::printf("Orvendel %s\n", ORVENDEL_VERSION);
        return 0;
    case CommandLine::Mode::invalid:
        std::fprintf(stderr, "%s\n\n%s", qPrintable(line.error), qPrintable(CommandLine::usage()));
        return 2;
    case CommandLine::Mode::sources:
        return runSources(argc, argv, line);
    case CommandLine::Mode::record:
        return runRecord(argc, argv, line);
    case CommandLine::Mode::control:
        return runControlCommand(argc, argv, line.controlArguments);
    case CommandLine::Mode::recover:
        return runRecover(argc, argv, line);
    case CommandLine::Mode::window:
        break;
    }
    return runWindow(argc, argv, line);
}
