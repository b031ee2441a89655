// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/capture_device.h"
#include "media/gst_handles.h"
#include "platform/capture_failure.h"

#include <QString>

namespace orvendel {

// A capture device on GStreamer: knows how to make the source element that
// produces its media and what it can deliver. Real devices (from the device
// monitor) and the synthetic test sources both implement it, so the capture
// pipeline treats them alike.
class GstCaptureDevice : public CaptureDevice
{
public:
    virtual MediaType mediaType() const = 0;
    // A new source element owned by the caller, or a readable reason why
    // none can be made.
    virtual Result<GstElementPtr> createElement() const = 0;
    // What the device can deliver; empty caps when it does not say.
    virtual GstCapsPtr capabilities() const = 0;
};

} // namespace orvendel
