// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The discovery side of the GStreamer media platform: cameras, microphones
// and displays from the devices layer's discovery, permissions (on Wayland,
// the desktop portal's dialog).
#include "capture/gst_media_platform.h"

#include "devices/device_discovery.h"
#include "devices/portal_screen_access.h"
#include "devices/screen_capture_path.h"
#include "devices/screencast_tokens.h"

namespace orvendel {

struct GstMediaPlatform::Discovery
{
    std::shared_ptr<DeviceDiscovery> devices;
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

GstMediaPlatform::GstMediaPlatform(const Options &options)
    : m_options(options),
      m_discovery(std::make_unique<Discovery>(
          Discovery{DeviceDiscovery::create(options.testSources, options.testSourceOptions),
                    makePortalAccess()}))
{}

GstMediaPlatform::~GstMediaPlatform() = default;

QList<CaptureDevicePtr> GstMediaPlatform::devices(MediaType type)
{
    return m_discovery->devices->devices(type);
}

QList<PlatformScreen> GstMediaPlatform::screens()
{
    QList<PlatformScreen> list;
    for (const ListedDisplay &display : m_discovery->devices->queryDisplays())
        list.append(PlatformScreen{display.displayID, display.name});
    return list;
}

quint32 GstMediaPlatform::mainDisplayID()
{
    const QList<ListedDisplay> displays = m_discovery->devices->recentDisplays();
    for (const ListedDisplay &display : displays) {
        if (display.primary)
            return display.displayID;
    }
    return displays.isEmpty() ? 0 : displays.constFirst().displayID;
}

QSize GstMediaPlatform::displayPixelSize(quint32 displayID)
{
    for (const ListedDisplay &display : m_discovery->devices->recentDisplays()) {
        if (display.displayID == displayID)
            return display.geometry.size();
    }
    return QSize(0, 0);
}

void GstMediaPlatform::requestAccess(MediaType type, std::function<void(bool)> answer)
{
    m_discovery->devices->requestAccess(type, std::move(answer));
}

std::shared_ptr<PortalScreenAccess> GstMediaPlatform::portalScreens() const
{
    return m_discovery->portal;
}

bool GstMediaPlatform::checkScreenCaptureAccess(quint32 displayID)
{
    if (m_discovery->portal) {
        // A stored token stands for the user's earlier "allow", and a grant
        // the permission step just got is waiting for the recorder.
        return m_discovery->portal->hasToken(displayID) || m_discovery->portal->isKept(displayID);
    }
    // The screen can be captured when the X display lists a monitor: there is
    // an X display, and it is not Xwayland (x11Displays logs why not).
    return !m_discovery->devices->recentDisplays().isEmpty();
}

void GstMediaPlatform::requestScreenCaptureAccess(
    quint32 displayID, std::function<void(const std::optional<QString> &refused)> answer)
{
    if (const auto portal = m_discovery->portal) {
        // The portal's dialog is the request; its grant is kept for the
        // display's recorder, so that the user is asked once.
        portal->open(displayID, [portal, displayID, answer](
                                    PortalScreenCastPtr cast,
                                    std::optional<ScreenCastRefusal> refusal, const QString &) {
            if (!cast) {
                answer(screenAccessRefusedText(
                    portalRefusal(refusal.value_or(ScreenCastRefusal::failed))));
                return;
            }
            portal->keep(displayID, std::move(cast));
            answer(std::nullopt);
        });
        return;
    }
    // X11 has no screen-recording permission to ask for: the answer is
    // whether the display can be captured.
    if (m_discovery->devices->queryDisplays().isEmpty())
        answer(screenAccessRefusedText(ScreenAccessRefusal::noScreen));
    else
        answer(std::nullopt);
}

} // namespace orvendel
