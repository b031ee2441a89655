// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/test_sources.h"
#include "studio/studio_services.h"

#include <memory>

namespace orvendel {

class Dialogs;
class MediaPlatform;
class Scheduler;

// The real services of the application, owned in one place: the GStreamer
// media platform (with or without test sources), real recorders, real
// timers, the disk-space query and the version. Window runs get Qt's panels;
// headless runs get panels that always cancel.
struct ApplicationServices
{
    std::unique_ptr<MediaPlatform> platform;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<Dialogs> dialogs;

    ApplicationServices();
    ~ApplicationServices();
    ApplicationServices(ApplicationServices &&) noexcept;
    ApplicationServices &operator=(ApplicationServices &&) noexcept;

    StudioServices studioServices() const;

    static ApplicationServices create(bool testSources, bool interactive,
                                      TestSourceOptions testOptions = {});
};

} // namespace orvendel
