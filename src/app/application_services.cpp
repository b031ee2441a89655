// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application_services.h"

#include "capture/camera_recorder_factory.h"
#include "capture/gst_media_platform.h"
#include "platform/app_info.h"
#include "platform/dialogs.h"
#include "platform/disk_space.h"
#include "platform/qt_dialogs.h"
#include "platform/scheduler.h"
#include "studio/logo_renderer_burn_in.h"

namespace orvendel {

namespace {

// Without a window nobody can answer a panel: every panel is a cancel.
class NoDialogs : public Dialogs
{
public:
    // Both file panels return no path, as a cancel would.
    std::optional<QString> runOpenPanel(const OpenPanelOptions &) override { return std::nullopt; }
    std::optional<QString> runSavePanel(const SavePanelOptions &) override { return std::nullopt; }
    // Unlike the panels, an alert reports its first button as chosen. In the interrupted-takes
    // alert, for example, that button is "Finish".
    int runAlert(const QString &, const QString &, const QStringList &) override
    {
        return firstButton;
    }
};

} // namespace

// These are defaulted here rather than in the header, because unique_ptr needs the complete
// MediaPlatform, Scheduler and Dialogs types, which the header only forward-declares.
ApplicationServices::ApplicationServices() = default;
ApplicationServices::~ApplicationServices() = default;
ApplicationServices::ApplicationServices(ApplicationServices &&) noexcept = default;
ApplicationServices &ApplicationServices::operator=(ApplicationServices &&) noexcept = default;

ApplicationServices ApplicationServices::create(bool testSources, bool interactive,
                                                TestSourceOptions testOptions)
{
    ApplicationServices services;
    // Whether test sources exist, and in what format, is fixed here for the life of the platform.
    services.platform = std::make_unique<GstMediaPlatform>(GstMediaPlatform::Options{
        .testSources = testSources, .testSourceOptions = std::move(testOptions)});
    services.scheduler = std::make_unique<QtScheduler>();
    if (interactive)
        services.dialogs = std::make_unique<QtDialogs>();
    else
        services.dialogs = std::make_unique<NoDialogs>();
    return services;
}

// Returns non-owning pointers into this object, so it must outlive any Studio built from them.
// Each call makes a new logo burn-in that is not shared with earlier calls.
StudioServices ApplicationServices::studioServices() const
{
    StudioServices services;
    services.platform = platform.get();
    services.makeRecorder = cameraRecorderFactory(platform.get());
    services.logoBurnIn = std::make_shared<LogoRendererBurnIn>();
    services.scheduler = scheduler.get();
    services.dialogs = dialogs.get();
    services.freeSpace = queryFreeSpace;
    services.shortVersion = AppInfo::current().shortVersion;
    return services;
}

} // namespace orvendel
