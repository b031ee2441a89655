// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/device_discovery.h"

#include "devices/bounded_call.h"
#include "devices/gst_capture_device.h"
#include "devices/gst_device_access.h"
#include "devices/gst_device_list.h"
#include "devices/test_sources.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <thread>

namespace orvendel {

using namespace std::chrono_literals;

namespace {

// How long the calling thread waits for a device listing, a display query
// and an access probe. Each normally takes a few milliseconds; the limits
// only matter when a device, the sound server or the X server does not answer.
constexpr auto listingLimit = 1500ms;
// A display query waits this long when an earlier answer can stand in, and
// up to the longer limit when there is none: a loaded machine can keep the
// display server from answering for seconds, and then no screen would be
// listed at all.
constexpr auto displayLimit = 2000ms;
constexpr auto displayLimitWithoutEarlierAnswer = 10000ms;
constexpr auto accessLimit = 5000ms;
// An answer this recent is reused instead of asking again (the studio asks
// for cameras and microphones one after the other; the screen check, the main
// display and the display's size follow one another).
constexpr auto listingReuse = 1000ms;
constexpr auto displayReuse = 1000ms;

int viewOf(MediaType type)
{
    return type == MediaType::video ? 0 : 1;
}

const char *kindOf(MediaType type)
{
    return type == MediaType::video ? "cameras" : "microphones";
}

} // namespace

std::shared_ptr<DeviceDiscovery> DeviceDiscovery::create(bool withTestSources,
                                                         TestSourceOptions testOptions)
{
    return std::shared_ptr<DeviceDiscovery>(
        new DeviceDiscovery(withTestSources, std::move(testOptions)));
}

DeviceDiscovery::DeviceDiscovery(bool withTestSources, TestSourceOptions testOptions)
    : m_testSources(withTestSources), m_testOptions(std::move(testOptions))
{}

DeviceDiscovery::~DeviceDiscovery() = default;

std::shared_ptr<DeviceDiscovery::Listing> DeviceDiscovery::listing(MediaType type)
{
    std::lock_guard lock(m_mutex);
    auto &run = m_listings[viewOf(type)];
    const auto now = std::chrono::steady_clock::now();
    if (!run || (run->finished() && now - run->finishedAt() > listingReuse)) {
        if (run)
            m_previousListings[viewOf(type)] = run;
        run = Listing::start([type] { return listGstDevices(type); });
    }
    return run;
}

QList<CaptureDevicePtr> DeviceDiscovery::devices(MediaType type)
{
    const auto run = listing(type);
    std::optional<QList<CaptureDevicePtr>> found = run->wait(listingLimit);
    if (!found) {
        // A probe that takes longer goes on in the background; until it
        // ends, the devices found the time before stand in.
        std::shared_ptr<Listing> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = m_previousListings[viewOf(type)];
        }
        if (previous && previous->finished())
            found = previous->wait(0ms);
        qCWarning(lcDiscovery) << "Listing" << kindOf(type) << "did not finish within"
                               << listingLimit.count() << "ms; listed"
                               << (found ? "the devices found before" : "none") << "this time";
        if (!found)
            found.emplace();
    }
    QList<CaptureDevicePtr> list = *found;
    // Synthetic sources after every real one; the tone also after the
    // monitors of outputs.
    // Described cameras as the real ones they stand for: one that could
    // never record is not listed either.
    if (type == MediaType::video) {
        for (const CaptureDevicePtr &camera : m_testOptions.describedCameras) {
            const auto described = std::dynamic_pointer_cast<const GstCaptureDevice>(camera);
            const QString why =
                described ? cannotRecord(capsFormats(described->capabilities().get())) : QString();
            if (why.isEmpty())
                list += camera;
            else
                qCInfo(lcDiscovery).noquote()
                    << "Not listed:" << camera->localizedName() << "-" << why;
        }
    }
    if (m_testSources)
        list +=
            type == MediaType::video ? testCameras(m_testOptions.cameraFormat) : testMicrophones();
    std::lock_guard lock(m_mutex);
    m_lastListed[viewOf(type)] = list;
    return list;
}

QList<CaptureDevicePtr> DeviceDiscovery::devicesToProbe(MediaType type)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto &last = m_lastListed[viewOf(type)])
            return *last;
    }
    return devices(type);
}

QList<ListedDisplay> DeviceDiscovery::queryDisplays()
{
    QList<ListedDisplay> list;
    if (isMainThread()) {
        std::shared_ptr<DisplayQuery> run;
        std::optional<QList<ListedDisplay>> earlier;
        {
            std::lock_guard lock(m_mutex);
            if (!m_displayQuery || m_displayQuery->finished())
                m_displayQuery = DisplayQuery::start([] { return listDisplays(); });
            run = m_displayQuery;
            earlier = m_displays;
        }
        std::optional<QList<ListedDisplay>> found = run->wait(displayLimit);
        if (!found && earlier) {
            qCWarning(lcDiscovery).noquote()
                << "The display server did not answer within" << displayLimit.count()
                << "ms; the displays listed before stand in until it does";
            return *earlier;
        }
        if (!found) {
            qCWarning(lcDiscovery).noquote()
                << "The display server did not answer within" << displayLimit.count()
                << "ms; waiting for it up to" << displayLimitWithoutEarlierAnswer.count() << "ms";
            found = run->wait(displayLimitWithoutEarlierAnswer - displayLimit);
        }
        if (!found) {
            qCWarning(lcDiscovery).noquote()
                << "The display server did not answer within"
                << displayLimitWithoutEarlierAnswer.count() << "ms; no displays listed";
            return {};
        }
        list = *found;
    } else {
        list = listDisplays();
    }
    std::lock_guard lock(m_mutex);
    m_displays = list;
    m_displaysAt = std::chrono::steady_clock::now();
    return list;
}

QList<ListedDisplay> DeviceDiscovery::recentDisplays()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_displays && std::chrono::steady_clock::now() - m_displaysAt < displayReuse)
            return *m_displays;
    }
    return queryDisplays();
}

bool DeviceDiscovery::probeAccess(MediaType type)
{
    QList<AccessOutcome> outcomes;
    for (const CaptureDevicePtr &device : devicesToProbe(type)) {
        const auto *gstDevice = dynamic_cast<const GstCaptureDevice *>(device.get());
        if (!gstDevice)
            continue;
        QString detail;
        const AccessOutcome outcome = probeDeviceAccess(*gstDevice, &detail);
        outcomes.append(outcome);
        if (outcome == AccessOutcome::opened)
            break;
        qCInfo(lcDiscovery).noquote() << device->localizedName() << "did not open:" << detail;
    }
    const bool granted = accessGranted(type, outcomes);
    qCInfo(lcDiscovery) << "Access to" << kindOf(type) << (granted ? "granted" : "denied")
                        << "after" << outcomes.size() << "device(s) tried";
    return granted;
}

void DeviceDiscovery::requestAccess(MediaType type, std::function<void(bool)> answer)
{
    // The probe opens devices and connects to the sound server: never on the
    // calling (main) thread. The answer comes from the worker thread.
    std::thread([self = shared_from_this(), type, answer = std::move(answer)] {
        const std::optional<bool> granted =
            callBounded<bool>([self, type] { return self->probeAccess(type); }, accessLimit);
        if (!granted)
            qCWarning(lcDiscovery) << "Probing access to" << kindOf(type) << "did not finish within"
                                   << accessLimit.count() << "ms; treated as denied";
        answer(granted.value_or(false));
    }).detach();
}

} // namespace orvendel
