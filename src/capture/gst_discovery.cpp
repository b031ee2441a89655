// The discovery side of the GStreamer media platform: cameras and microphones
// from the device monitor, displays from XRandR or the Wayland compositor, test
// sources, permissions (on Wayland, the desktop portal's dialog).
#include "capture/gst_media_platform.h"

#include "devices/bounded_call.h"
#include "devices/display_listing.h"
#include "devices/gst_capture_device.h"
#include "devices/gst_device_access.h"
#include "devices/gst_device_list.h"
#include "devices/portal_screen_access.h"
#include "devices/screen_capture_path.h"
#include "devices/screencast_tokens.h"
#include "devices/test_sources.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <array>
#include <chrono>
#include <mutex>

namespace orvendel {

using namespace std::chrono_literals;

namespace {

// How long the calling thread waits for a device listing, a display query
// and an access probe. Each normally takes a few milliseconds; the limits
// only matter when a device, the sound server or the X server does not answer.
constexpr auto listingLimit = 1500ms;
constexpr auto displayLimit = 2000ms;
constexpr auto accessLimit = 5000ms;
// An answer this recent is reused instead of asking again (the studio asks
// for cameras and microphones one after the other; the screen check, the main
// display and the display's size follow one another).
constexpr auto listingReuse = 1000ms;
constexpr auto displayReuse = 1000ms;

int slotOf(MediaType type)
{
    return type == MediaType::video ? 0 : 1;
}

const char *kindOf(MediaType type)
{
    return type == MediaType::video ? "cameras" : "microphones";
}

} // namespace

// Shared with the worker threads, which may outlive the platform.
struct GstDiscoveryState
{
    explicit GstDiscoveryState(bool withTestSources) : testSources(withTestSources) {}

    const bool testSources;

    std::mutex mutex;
    // The current or last device listing per media type, from the device monitor.
    std::array<std::shared_ptr<BoundedRun<QList<CaptureDevicePtr>>>, 2> listings;
    // The listing before it, kept for when the current one overruns.
    std::array<std::shared_ptr<BoundedRun<QList<CaptureDevicePtr>>>, 2> previousListings;
    // What devices() last returned per type.
    std::array<std::optional<QList<CaptureDevicePtr>>, 2> lastListed;

    // The last display listing and when it came.
    std::optional<QList<ListedDisplay>> displays;
    std::chrono::steady_clock::time_point displaysAt;

    // Starts a device listing unless one is running or has just finished.
    std::shared_ptr<BoundedRun<QList<CaptureDevicePtr>>> listing(MediaType type)
    {
        std::lock_guard lock(mutex);
        auto &run = listings[slotOf(type)];
        const auto now = std::chrono::steady_clock::now();
        if (!run || (run->finished() && now - run->finishedAt() > listingReuse)) {
            if (run)
                previousListings[slotOf(type)] = run;
            run =
                BoundedRun<QList<CaptureDevicePtr>>::start([type] { return listGstDevices(type); });
        }
        return run;
    }

    QList<CaptureDevicePtr> devices(MediaType type)
    {
        const auto run = listing(type);
        std::optional<QList<CaptureDevicePtr>> found = run->wait(listingLimit);
        if (!found) {
            // A probe that takes longer goes on in the background; until it
            // ends, the devices found the time before stand in.
            std::shared_ptr<BoundedRun<QList<CaptureDevicePtr>>> previous;
            {
                std::lock_guard lock(mutex);
                previous = previousListings[slotOf(type)];
            }
            if (previous && previous->finished())
                found = previous->wait(0ms);
            qCWarning(lcDiscovery)
                << "Listing" << kindOf(type) << "did not finish within" << listingLimit.count()
                << "ms; listed" << (found ? "the devices found before" : "none") << "this time";
            if (!found)
                found.emplace();
        }
        QList<CaptureDevicePtr> list = *found;
        // Synthetic sources after every real one; the tone also after the
        // monitors of outputs.
        if (testSources)
            list += type == MediaType::video ? testCameras() : testMicrophones();
        std::lock_guard lock(mutex);
        lastListed[slotOf(type)] = list;
        return list;
    }

    QList<CaptureDevicePtr> devicesToProbe(MediaType type)
    {
        {
            std::lock_guard lock(mutex);
            if (const auto &last = lastListed[slotOf(type)])
                return *last;
        }
        return devices(type);
    }

    // The displays as XRandR or the compositor reports them now. On the main thread the query
    // is bounded (no displays when the X server does not answer in time); a
    // recorder's queue may wait for it.
    QList<ListedDisplay> queryDisplays()
    {
        QList<ListedDisplay> list;
        if (isMainThread()) {
            const auto found =
                callBounded<QList<ListedDisplay>>([] { return listDisplays(); }, displayLimit);
            if (!found) {
                qCWarning(lcDiscovery) << "The display server did not answer within"
                                       << displayLimit.count() << "ms; no displays listed";
                return {};
            }
            list = *found;
        } else {
            list = listDisplays();
        }
        std::lock_guard lock(mutex);
        displays = list;
        displaysAt = std::chrono::steady_clock::now();
        return list;
    }

    // The last answer while it is recent (one refresh or one opening of
    // previews asks several questions), else a new one.
    QList<ListedDisplay> recentDisplays()
    {
        {
            std::lock_guard lock(mutex);
            if (displays && std::chrono::steady_clock::now() - displaysAt < displayReuse)
                return *displays;
        }
        return queryDisplays();
    }

    bool probeAccess(MediaType type)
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
};

struct GstMediaPlatform::Discovery
{
    std::shared_ptr<GstDiscoveryState> state;
    // On the portal path only: the screen permission and its stored tokens.
    // A main-thread object, shared with the capture sessions.
    std::shared_ptr<PortalScreenAccess> portal;
};

namespace {

std::shared_ptr<PortalScreenAccess> makePortalAccess()
{
    if (screenCapturePath() != ScreenCapturePath::portal)
        return nullptr;
    // Deleted on its own thread, whichever holder lets it go last.
    return std::shared_ptr<PortalScreenAccess>(
        new PortalScreenAccess(std::make_shared<ScreenCastTokens>()),
        [](PortalScreenAccess *access) { access->deleteLater(); });
}

} // namespace

GstMediaPlatform::GstMediaPlatform(Options options)
    : m_options(options),
      m_discovery(std::make_unique<Discovery>(
          Discovery{std::make_shared<GstDiscoveryState>(options.testSources), makePortalAccess()}))
{}

GstMediaPlatform::~GstMediaPlatform() = default;

QList<CaptureDevicePtr> GstMediaPlatform::devices(MediaType type)
{
    return m_discovery->state->devices(type);
}

QList<PlatformScreen> GstMediaPlatform::screens()
{
    QList<PlatformScreen> list;
    for (const ListedDisplay &display : m_discovery->state->queryDisplays())
        list.append(PlatformScreen{display.displayID, display.name});
    return list;
}

quint32 GstMediaPlatform::mainDisplayID()
{
    const QList<ListedDisplay> displays = m_discovery->state->recentDisplays();
    for (const ListedDisplay &display : displays) {
        if (display.primary)
            return display.displayID;
    }
    return displays.isEmpty() ? 0 : displays.constFirst().displayID;
}

QSize GstMediaPlatform::displayPixelSize(quint32 displayID)
{
    for (const ListedDisplay &display : m_discovery->state->recentDisplays()) {
        if (display.displayID == displayID)
            return display.geometry.size();
    }
    return QSize(0, 0);
}

void GstMediaPlatform::requestAccess(MediaType type, std::function<void(bool)> answer)
{
    // The probe opens devices and connects to the sound server: never on the
    // calling (main) thread. The answer comes from the worker thread.
    std::thread([state = m_discovery->state, type, answer = std::move(answer)] {
        const std::optional<bool> granted =
            callBounded<bool>([state, type] { return state->probeAccess(type); }, accessLimit);
        if (!granted)
            qCWarning(lcDiscovery) << "Probing access to" << kindOf(type) << "did not finish within"
                                   << accessLimit.count() << "ms; treated as denied";
        answer(granted.value_or(false));
    }).detach();
}

std::shared_ptr<PortalScreenAccess> GstMediaPlatform::portalScreens() const
{
    return m_discovery->portal;
}

bool GstMediaPlatform::preflightScreenCaptureAccess(quint32 displayID)
{
    if (m_discovery->portal) {
        // A stored token stands for the user's earlier "allow", and a grant
        // the permission step just got is waiting for the recorder.
        return m_discovery->portal->hasToken(displayID) || m_discovery->portal->isKept(displayID);
    }
    // The screen can be captured when the X display lists a monitor: there is
    // an X display, and it is not Xwayland (x11Displays logs why not).
    return !m_discovery->state->recentDisplays().isEmpty();
}

void GstMediaPlatform::requestScreenCaptureAccess(quint32 displayID,
                                                  std::function<void(bool)> answer)
{
    if (const auto portal = m_discovery->portal) {
        // The portal's dialog is the request; its grant is kept for the
        // display's recorder, so that the user is asked once.
        portal->open(displayID, [portal, displayID, answer](PortalScreenCastPtr cast,
                                                            std::optional<ScreenCastRefusal>,
                                                            const QString &) {
            const bool granted = cast != nullptr;
            if (cast)
                portal->keep(displayID, std::move(cast));
            answer(granted);
        });
        return;
    }
    // X11 has no screen-recording permission to ask for: the answer is
    // whether the display can be captured.
    answer(!m_discovery->state->queryDisplays().isEmpty());
}

} // namespace orvendel
