// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_media_platform.h"

#include "capacity/machine_capacity.h"
#include "platform/logging.h"

namespace orvendel {

MediaPlatform::CapacityProbe GstMediaPlatform::capacityProbe()
{
    return [] {
        return measureMachineCapacity();
    };
}

H264Encoder GstMediaPlatform::h264Encoder()
{
    // Every capture session waits for the probe before it runs, so a take
    // (which needs running sessions) finds it ended.
    if (const std::optional<H264Encoder> probed = probedH264Encoder())
        return *probed;
    qCWarning(lcCapture) << "The H.264 encoder is still being probed; x264enc is used.";
    return softwareH264Encoder();
}

} // namespace orvendel
