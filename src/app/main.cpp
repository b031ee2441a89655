#include "app/app_delegate.h"
#include "capture/gst_handles.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace orvendel;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvendel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVENDEL_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("orvendel.com"));
    QApplication::setDesktopFileName(QStringLiteral(ORVENDEL_IDENTIFIER));
    // Closing the window runs the quit gating instead.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Multi-perspective recorder"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption testSources(QStringLiteral("test-sources"),
                                   QStringLiteral("Add synthetic cameras and a tone microphone."));
    parser.addOption(testSources);
    parser.process(app);

    ensureGstreamer();
    AppDelegate delegate(AppDelegate::Options{.testSources = parser.isSet(testSources)});
    delegate.applicationDidFinishLaunching();
    app.exec();
    return 0;
}
