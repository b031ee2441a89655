// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/test_sources.h"
#include "studio/studio.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickView;

namespace orvendel {

class Dialogs;
class HelpPages;
class IdleInhibitor;
class LogoBurnIn;
class MediaPlatform;
class MenuController;
class PermissionRepair;
class ProgramRunner;
class Scheduler;
class TakeInhibitor;
class TakeRecovery;
class UnixSignalWatcher;

// Owns the one Studio for the life of the process, opens the main window,
// keeps the session from idling and decides whether the window may close and
// the application may quit.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool testSources = false;
        QString scenePath; // loaded at launch, as "Load Scene…" would
        TestSourceOptions testSourceOptions = {};
    };

    enum class TerminateReply { now, cancel, later };

    // Real services: GStreamer platform, real recorders, real timers, Qt dialogs.
    explicit AppDelegate(const Options &options, QObject *parent = nullptr);
    // Injected services (tests).
    AppDelegate(StudioServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    Studio *studio() const { return m_studio; }
    MenuController *menus() const { return m_menus; }
    QQuickView *window() const { return m_window; }
    bool terminationPending() const { return m_terminationPending; }
    bool terminationReady() const { return m_terminationReady; }
    bool activityHeld() const { return m_activity != nullptr; }

    // A scene file to load once the sources are listed at launch.
    void setLaunchScene(const QString &path) { m_launchScene = path; }

    // Builds the menus and the window, lists the sources and loads the
    // launch scene.
    void applicationDidFinishLaunching();

    // Close and quit gating.
    bool windowShouldClose();
    TerminateReply applicationShouldTerminate();
    // Asks the application to quit, through the gating; quits when allowed.
    void terminate();
    // A quit asked from outside the window (SIGTERM, SIGINT or SIGHUP at a
    // logout or a kill, a system shutdown): never refused and never a
    // dialog. A running take is stopped as Stop would, every file and logo
    // export finishes, then the application quits.
    void quitWhenSafe();
    bool quitRequested() const { return m_quitRequested; }

    // Takes in the recording folder that were cut short: one alert listing
    // them, "Finish" or "Later"; finishing runs in the background. Done once
    // the window is up.
    void offerToFinishInterruptedTakes();
    TakeRecovery *takeRecovery() const { return m_recovery; }

signals:
    // Emitted once the application may quit.
    void readyToQuit();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void endActivity();
    void replyToApplicationShouldTerminate(bool terminate);
    void continueQuitWhenSafe();
    void holdTakeLocks();
    void watchForQuitFromOutside();
    void followStudio();

    // Owned services when built with Options.
    std::unique_ptr<MediaPlatform> m_platform;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<Dialogs> m_dialogs;

    std::unique_ptr<ProgramRunner> m_programRunner;
    std::unique_ptr<HelpPages> m_help;
    std::unique_ptr<PermissionRepair> m_repair;
    MenuController *m_menus = nullptr;
    QString m_launchScene;

    Studio *m_studio = nullptr;
    QQuickView *m_window = nullptr;
    IdleInhibitor *m_activity = nullptr;
    bool m_terminationPending = false;
    bool m_terminationReady = false;
    bool m_quitRequested = false;
    UnixSignalWatcher *m_quitSignals = nullptr;
    TakeInhibitor *m_takeLocks = nullptr;
    std::shared_ptr<LogoBurnIn> m_recoveryLogos;
    TakeRecovery *m_recovery = nullptr;
};

} // namespace orvendel
