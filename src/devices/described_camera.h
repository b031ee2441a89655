// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/camera_listing.h"
#include "devices/capture_device.h"
#include "media/gst_handles.h"
#include "platform/capture_failure.h"

#include <QString>

namespace orvendel {

// A synthetic camera that offers exactly what a real one's listing says
// (camera_listing.h), behind --test-camera FILE: its capabilities() are the
// listing's caps, and its element delivers whichever of them the pipeline
// asks for (makeOfferingSource), so the recorder's own format choice, JPEG
// decoding and pipeline run as they would for that device. Its ID is
// "test:listing-<file name without extension>", its name the listing's.
Result<CaptureDevicePtr> describedCamera(const QString &listingPath);
CaptureDevicePtr describedCamera(CameraListing listing, const QString &uniqueID);

// A live source element offering exactly offered, as a device does: when it
// starts (READY to PAUSED) it asks downstream which of those formats it
// wants and delivers that one — raw video in the asked format, size and
// rate, MJPEG (4:2:2 JPEG pictures, as webcams send) or H.264 — made from a
// videotestsrc (pattern: its properties, e.g. "pattern=ball") with the test
// cameras' picture marks and label drawn in. When downstream wants nothing
// it offers (a size it does not list), negotiation fails as a device's
// does ("not-negotiated"). Its source pad is "src".
Result<GstElementPtr> makeOfferingSource(const GstCaps *offered, const QString &label,
                                         const char *pattern);

} // namespace orvendel
