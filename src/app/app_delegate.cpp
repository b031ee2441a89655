// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"

#include "app/about_panel.h"
#include "app/application_services.h"
#include "app/control_service.h"
#include "app/help_pages.h"
#include "app/idle_inhibitor.h"
#include "app/menu_controller.h"
#include "app/permission_repair.h"
#include "capture/media_platform.h"
#include "platform/app_info.h"
#include "platform/dialogs.h"
#include "platform/logging.h"
#include "platform/process_program_runner.h"
#include "platform/scheduler.h"
#include "studio/interrupted_takes.h"
#include "studio/logo_renderer_burn_in.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace orvendel {

namespace {
// The opening size is also used to centre the window on its screen. The minimum is smaller, so the
// user can shrink the window but not below 900 by 720.
constexpr int windowWidth = 1040;
constexpr int windowHeight = 900;
constexpr int minimumWidth = 900;
constexpr int minimumHeight = 720;
} // namespace

// Builds the real services and keeps them alive here, because the Studio only receives non-owning
// pointers to them through studioServices(). A set m_platform is what later tells launching that
// this is not a test run.
AppDelegate::AppDelegate(const Options &options, QObject *parent) : QObject(parent)
{
    ApplicationServices services =
        ApplicationServices::create(options.testSources, true, options.testSourceOptions);
    m_studio = new Studio(services.studioServices(), this);
    // Ownership moves into the delegate only after the Studio is built. This keeps the pointers
    // the Studio already holds valid, because moving a unique_ptr does not move the object it
    // points to.
    m_platform = std::move(services.platform);
    m_scheduler = std::move(services.scheduler);
    m_dialogs = std::move(services.dialogs);
    m_launchScene = options.scenePath;
    followStudio();
}

// The caller owns these services. m_platform stays null, so applicationDidFinishLaunching never
// queues the interrupted-take offer.
AppDelegate::AppDelegate(StudioServices services, QObject *parent) : QObject(parent)
{
    m_studio = new Studio(std::move(services), this);
    followStudio();
}

// The view has no parent, so it is deleted here. endActivity does nothing when no inhibitor was
// ever made, as happens when the delegate never launched.
AppDelegate::~AppDelegate()
{
    delete m_window;
    endActivity();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The menu commands: help pages, permission repair, the about panel.
    const QString resources = AppInfo::resourceFolder();
    const AppInfo info = AppInfo::current();
    Dialogs *dialogs = m_studio->services().dialogs;
    // The runner is lent to PermissionRepair by raw pointer, so it must outlive m_repair. Members
    // are destroyed in reverse order of declaration, and m_programRunner is declared before
    // m_repair.
    m_programRunner = std::make_unique<ProcessProgramRunner>();
    // An empty resource folder passes an empty local help path, rather than "/Help" at the
    // filesystem root.
    m_help = std::make_unique<HelpPages>(info.manualURL, info.supportURL,
                                         resources.isEmpty() ? QString()
                                                             : resources + QStringLiteral("/Help"),
                                         dialogs, HelpPages::desktopOpener());
    // A repair can end the application only through terminate(), the same gated quit that the
    // menu's Quit uses.
    m_repair = std::make_unique<PermissionRepair>(m_studio, dialogs, m_programRunner.get(),
                                                  QGuiApplication::desktopFileName(),
                                                  [this] { terminate(); });
    // The controller is parented to the delegate, so Qt deletes it along with the delegate.
    m_menus = new MenuController(m_studio, m_help.get(), m_repair.get(),
                                 MenuController::Actions{
                                     .openFolder = HelpPages::desktopOpener(),
                                     .about = [] { AboutPanel::show(); },
                                     .quit = [this] { terminate(); },
                                 },
                                 this);

    // Application icon from the resources; a missing or unreadable one is ignored.
    const QString iconPath = resources + QStringLiteral("/AppIcon.png");
    // With an empty resource folder the path would be "/AppIcon.png" at the root, so the emptiness
    // check comes first.
    if (!resources.isEmpty() && QFileInfo::exists(iconPath)) {
        QIcon icon(iconPath);
        if (!icon.isNull())
            QGuiApplication::setWindowIcon(icon);
    }

    m_window = new QQuickView;
    m_window->setTitle(QStringLiteral("Orvendel"));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    m_window->resize(windowWidth, windowHeight);
    // Lets the QML engine find the modules built into the Qt resources.
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QString headerLogo =
        resources.isEmpty() ? QString() : resources + QStringLiteral("/Orvendel.png");
    // These are set before setSource, so the root object sees studio, menus and headerLogo at
    // creation. A logo file that does not exist passes an empty string.
    m_window->setInitialProperties(
        {{QStringLiteral("studio"), QVariant::fromValue(m_studio)},
         {QStringLiteral("menus"), QVariant::fromValue(m_menus)},
         {QStringLiteral("headerLogo"), QFileInfo::exists(headerLogo) ? headerLogo : QString()}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/MainWindow.qml")));
    // QML errors are only logged, and launching goes on with whatever loaded.
    for (const auto &error : m_window->errors())
        qCWarning(lcApp) << "QML:" << error.toString();
    // Routes the window's close events through eventFilter, where quitting decides whether to
    // close.
    m_window->installEventFilter(this);

    if (QScreen *screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        // The fixed size is used even if the window was resized. For example, an available area
        // centred at (960, 540) puts the top-left corner at (440, 90).
        m_window->setPosition(area.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();

    // The inhibitor stays held until endActivity; activityHeld() reports whether it exists.
    m_activity = new IdleInhibitor(QStringLiteral("Multi-camera capture"), this);
    watchForQuitFromOutside();
    // Programs of the same user drive the window through its own commands.
    (new ControlService(m_studio, m_menus, this))->registerOn(QDBusConnection::sessionBus());

    // Sources are listed before the launch scene is loaded, as setLaunchScene expects.
    m_studio->refresh();

    // A scene from the command line or the file manager goes through the
    // same flow as "Load Scene…": a file that fails only says so.
    if (!m_launchScene.isEmpty())
        m_studio->loadSceneFrom(m_launchScene);

    // Once the window is up, in the recording folder the scene chose. With
    // injected services (tests) only when asked, so that no test looks at
    // the user's own Movies folder.
    if (m_platform)
        QMetaObject::invokeMethod(this, &AppDelegate::offerToFinishInterruptedTakes,
                                  Qt::QueuedConnection);
}

void AppDelegate::offerToFinishInterruptedTakes()
{
    // While a recovery is running, nothing is offered again, so the same takes are never handed to
    // it twice.
    if (m_recovery && m_recovery->running())
        return;
    const QList<InterruptedTake> takes =
        TakeRecovery::find(m_studio->destination(), QDateTime::currentDateTimeUtc());
    if (takes.isEmpty())
        return;
    Dialogs *dialogs = m_studio->services().dialogs;
    // Without dialogs there is nobody to ask, so nothing is finished.
    if (!dialogs)
        return;
    // For example, one take gives "A take was cut short." and three give "3 takes were cut short."
    const QString title = takes.size() == 1 ? QStringLiteral("A take was cut short.")
                                            : QString::number(takes.size()) +
                                                  QStringLiteral(" takes were cut short.");
    const int answer = dialogs->runAlert(
        title,
        TakeRecovery::describe(takes) +
            QStringLiteral("\n\nFinish now rewrites their movies as regular movies (the "
                           "interrupted files are kept in each take's Originals folder), burns "
                           "in the logos that were due and completes their logs. Later asks "
                           "again at the next start."),
        {QStringLiteral("Finish"), QStringLiteral("Later")});
    // Any answer but the first button ("Finish") leaves the takes for the offer at the next start.
    if (answer != Dialogs::firstButton)
        return;
    // The recovery and its logo renderer are made once and reused, and the report handler is
    // connected only once, so a second run does not report twice.
    if (!m_recovery) {
        // Held in a shared_ptr member, so the renderer lives as long as the recovery that only
        // gets its raw pointer.
        m_recoveryLogos = std::make_shared<LogoRendererBurnIn>();
        m_recovery = new TakeRecovery(m_recoveryLogos.get(), this);
        connect(
            m_recovery, &TakeRecovery::finished, this, [this](const TakeRecoveryReport &report) {
                // A recovery that finished everything shows no alert.
                if (report.allFinished())
                    return;
                QStringList lines = report.notFinished;
                for (const QString &failure : report.logoFailures)
                    lines << QStringLiteral("Logo not burned in: ") + failure;
                if (Dialogs *dialogs = m_studio->services().dialogs)
                    dialogs->runAlert(QStringLiteral("Some files could not be finished."),
                                      lines.join(QLatin1Char('\n')) +
                                          QStringLiteral("\n\nThey are left as they were; see "
                                                         "RecordingLog.txt in each take folder."));
            });
    }
    // The clock is passed as a function, so recovery reads the time whenever it needs it rather
    // than once here.
    m_recovery->start(takes, [] { return QDateTime::currentDateTimeUtc(); });
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the window goes through the quit gating; the window closes as
    // part of quitting, never on its own.
    if (watched == m_window && event->type() == QEvent::Close) {
        // A refused close is both ignored and consumed, so the view stays open and sees nothing of
        // it.
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::endActivity()
{
    // The pointer is nulled after deletion, so a second call, such as the destructor after a quit,
    // does nothing.
    if (m_activity) {
        m_activity->end();
        delete m_activity;
        m_activity = nullptr;
    }
}

} // namespace orvendel
