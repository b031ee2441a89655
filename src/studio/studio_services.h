#pragma once

#include "capture/recorder.h"
#include "platform/disk_space.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace orvendel {

class MediaPlatform;
class Scheduler;
class Dialogs;

// What the studio needs from outside: the media platform, a way to make
// recorders, time, modal panels, the disk-space query and the app's version.
// The application passes the real ones; tests pass fakes.
struct StudioServices
{
    MediaPlatform *platform = nullptr;
    RecorderFactory makeRecorder;
    Scheduler *scheduler = nullptr;
    Dialogs *dialogs = nullptr;
    FreeSpaceQuery freeSpace;
    QString shortVersion; // empty: "unknown" in the log
    std::function<QDateTime()> now = [] {
        return QDateTime::currentDateTime();
    };
    // Runs slow work (the free-space checks during a take) off the main
    // thread; tests run it in place.
    std::function<void(std::function<void()>)> runInBackground = runOnThreadPool;

    static void runOnThreadPool(std::function<void()> work);
};

} // namespace orvendel
