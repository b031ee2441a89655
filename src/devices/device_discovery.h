// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/capture_device.h"
#include "devices/display_listing.h"
#include "devices/test_sources.h"

#include <QList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvendel {

template <typename T> class BoundedRun;

// Cameras and microphones from the device monitor, displays from XRandR or
// the Wayland compositor, and the access probe, each with a bounded wait.
// With test sources on, the synthetic cameras and tones follow the real
// devices; cameras described by a listing follow them either way. Any thread may ask; the workers
// it starts hold it, so it is always held by a shared pointer (create) and may outlive its owner.
class DeviceDiscovery : public std::enable_shared_from_this<DeviceDiscovery>
{
public:
    static std::shared_ptr<DeviceDiscovery> create(bool withTestSources,
                                                   TestSourceOptions testOptions = {});
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery &) = delete;
    DeviceDiscovery &operator=(const DeviceDiscovery &) = delete;

    // The devices of type as listed now, or the last complete listing when
    // this one takes too long.
    QList<CaptureDevicePtr> devices(MediaType type);

    // The displays as XRandR or the compositor reports them now. On the main
    // thread the wait is bounded: a display server slow to answer (a busy
    // machine) is given a few seconds more when there is no earlier answer to
    // stand in, and a query still running is joined, not started again. A
    // recorder's queue waits for the answer.
    QList<ListedDisplay> queryDisplays();
    // The last answer while it is recent (one refresh or one opening of
    // previews asks several questions), else a new one.
    QList<ListedDisplay> recentDisplays();

    // Opens the devices of type one after the other, on a thread of its own,
    // until one opens; answers on that thread whether access is granted.
    void requestAccess(MediaType type, std::function<void(bool granted)> answer);

private:
    using Listing = BoundedRun<QList<CaptureDevicePtr>>;
    using DisplayQuery = BoundedRun<QList<ListedDisplay>>;

    DeviceDiscovery(bool withTestSources, TestSourceOptions testOptions);

    // Starts a device listing unless one is running or has just finished.
    std::shared_ptr<Listing> listing(MediaType type);
    QList<CaptureDevicePtr> devicesToProbe(MediaType type);
    bool probeAccess(MediaType type);

    const bool m_testSources;
    const TestSourceOptions m_testOptions;

    std::mutex m_mutex; // guards every field below
    // The current or last device listing per media type, from the device monitor.
    std::array<std::shared_ptr<Listing>, 2> m_listings;
    // The listing before it, kept for when the current one overruns.
    std::array<std::shared_ptr<Listing>, 2> m_previousListings;
    // What devices() last returned per type.
    std::array<std::optional<QList<CaptureDevicePtr>>, 2> m_lastListed;
    // The last display listing and when it came.
    std::optional<QList<ListedDisplay>> m_displays;
    std::chrono::steady_clock::time_point m_displaysAt;
    // The main thread's display query, kept while it runs past its wait.
    std::shared_ptr<DisplayQuery> m_displayQuery;
};

} // namespace orvendel
