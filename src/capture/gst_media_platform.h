// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/media_platform.h"
#include "devices/test_sources.h"

#include <QList>

#include <memory>

namespace orvendel {

class PortalScreenAccess;

// The media platform on GStreamer: device monitor for cameras and
// microphones, XRandR for displays (or, in a Wayland session, the
// compositor's outputs and the desktop portal), one pipeline per capture session,
// GstDiscoverer for finished files. With test sources on, four synthetic
// cameras and two tone microphones are listed too and go through the same paths.
class GstMediaPlatform : public MediaPlatform
{
public:
    struct Options
    {
        bool testSources = false;
        TestSourceOptions testSourceOptions = {};
    };

    explicit GstMediaPlatform(const Options &options);
    ~GstMediaPlatform() override;

    QList<CaptureDevicePtr> devices(MediaType type) override;
    QList<PlatformScreen> screens() override;
    quint32 mainDisplayID() override;
    QSize displayPixelSize(quint32 displayID) override;

    void requestAccess(MediaType type, std::function<void(bool granted)> answer) override;
    bool checkScreenCaptureAccess(quint32 displayID) override;
    void requestScreenCaptureAccess(
        quint32 displayID,
        std::function<void(const std::optional<QString> &refused)> answer) override;

    std::unique_ptr<CaptureSession> createSession(int index) override;
    std::optional<MediaFileInfo> inspect(const QString &path) override;
    CapacityProbe capacityProbe() override;
    H264Encoder h264Encoder() override;

    const Options &options() const { return m_options; }
    // In a Wayland session, the desktop portal's screen permission; else null.
    std::shared_ptr<PortalScreenAccess> portalScreens() const;

    // Discovery state, implemented next to the device monitor.
    struct Discovery;

private:
    Options m_options;
    std::unique_ptr<Discovery> m_discovery;
};

} // namespace orvendel
