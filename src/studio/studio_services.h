// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/recorder.h"
#include "platform/disk_space.h"
#include "studio/logo_burn_in.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace orvendel {

class MediaPlatform;
class Scheduler;
class Dialogs;

// What the studio needs from outside: the media platform, a way to make
// recorders, the logo burn-in, time, modal panels, the disk-space query and
// the app's version.
// The application passes the real ones; tests pass fakes.
struct StudioServices
{
    MediaPlatform *platform = nullptr;
    RecorderFactory makeRecorder;
    // Burns the take's logos into its files; none: a logo due fails, and the
    // file is kept without it.
    LogoBurnInPtr logoBurnIn;
    Scheduler *scheduler = nullptr;
    Dialogs *dialogs = nullptr;
    FreeSpaceQuery freeSpace;
    QString shortVersion; // empty: "unknown" in the log
    std::function<QDateTime()> now = [] {
        return QDateTime::currentDateTime();
    };
    // Milliseconds on a clock that only goes forward: the pace of a logo
    // burn-in.
    std::function<qint64()> monotonicMs = steadyClockMs;
    // Runs slow work (the free-space checks during a take) off the main
    // thread; tests run it in place.
    std::function<void(std::function<void()>)> runInBackground = runOnThreadPool;

    static void runOnThreadPool(std::function<void()> work);
    static qint64 steadyClockMs();
};

} // namespace orvendel
