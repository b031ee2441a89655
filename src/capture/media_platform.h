// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/capacity_estimate.h"
#include "capture/capture_session.h"
#include "capture/media_types.h"
#include "encoding/encoder_settings.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// Everything the studio and the recorders ask of the media platform. The
// application uses the GStreamer implementation; unit tests use a scripted
// fake.
class MediaPlatform
{
public:
    virtual ~MediaPlatform() = default;

    // Devices present now, in platform order.
    virtual QList<CaptureDevicePtr> devices(MediaType type) = 0;

    // Screens in platform order, and the main display's ID.
    virtual QList<PlatformScreen> screens() = 0;
    virtual quint32 mainDisplayID() = 0;
    // A display's size in pixels; width or height below 1 when it is gone.
    virtual QSize displayPixelSize(quint32 displayID) = 0;

    // Permission requests. The answer may arrive on any thread.
    virtual void requestAccess(MediaType type, std::function<void(bool granted)> answer) = 0;
    // Screen capture of one display: whether the display server lets us
    // capture it without asking (an X display, or a screen-cast grant the
    // desktop portal already gave), and asking for it. The answer comes either
    // before the request returns (there is nothing to ask) or later on the
    // main thread (the portal's dialog).
    // A refusal comes with the text that tells the user why and what to do.
    virtual bool checkScreenCaptureAccess(quint32 displayID) = 0;
    virtual void requestScreenCaptureAccess(
        quint32 displayID, std::function<void(const std::optional<QString> &refused)> answer) = 0;

    // A new, empty capture session for the recorder of view index.
    virtual std::unique_ptr<CaptureSession> createSession(int index) = 0;

    // Reads a finished movie's tracks and duration; none when it cannot be read.
    virtual std::optional<MediaFileInfo> inspect(const QString &path) = 0;

    // Measures what this computer can record: the encoder's throughput
    // (measured once per computer and cached; the first time takes
    // seconds) and how busy the processors are beside it. The job holds
    // nothing of the platform and runs off the main thread; none when the
    // platform measures nothing. The studio estimates from its answer the
    // take's capacity and the preset every file gets, and hands each
    // recorder its file's settings with the record call.
    using CapacityProbe = std::function<std::optional<CapacityMeasurement>()>;
    virtual CapacityProbe capacityProbe() { return {}; }

    // The H.264 encoder the files are written with, answered at once. It is
    // found once per process, before any capture session runs; asked
    // earlier, the answer is x264enc.
    virtual H264Encoder h264Encoder() { return softwareH264Encoder(); }
};

} // namespace orvendel
