// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"
#include "platform/capture_failure.h"

#include <QString>

namespace orvendel {

// What a camera offers, read from the listing its owner can print: the
// output of `v4l2-ctl --list-formats-ext` (either layout: "Index : 0 /
// Pixel Format: 'YUYV'" or "[0]: 'YUYV' (YUYV 4:2:2)"; discrete, stepwise
// and continuous sizes and intervals) or of `gst-device-monitor-1.0
// Video/Source` (its "caps :" block; the first device). Lines starting with
// '#' are comments.
//
// Formats become caps as the V4L2 source of GStreamer reports them: YUYV is
// video/x-raw YUY2, NV12 NV12, YU12 I420, GREY GRAY8, MJPG image/jpeg, H264
// video/x-h264, each size with pixel-aspect-ratio 1/1 and its frame rates
// as exact fractions (30.000 fps is 30/1, 7.500 fps 15/2, 29.970 fps
// 30000/1001). Formats it does not know are skipped and counted, as is a
// caps structure that was cut off in a listing copied in part, and a size
// with a side above 16384 pixels (ranges are narrowed to that).
struct CameraListing
{
    QString name;    // the device's name as the listing gives it; may be empty
    GstCapsPtr caps; // never empty
    int skipped = 0; // formats or structures left out
};

// Parses a listing's text; a readable reason when it is not such a listing
// or offers no video format GStreamer knows.
Result<CameraListing> parseCameraListing(const QString &text);

// Reads and parses a listing file. A listing without a name of its own is
// named after the file.
Result<CameraListing> readCameraListing(const QString &path);

// The frame rate as an exact fraction, from the rate as v4l2-ctl prints it
// ("30.000", "7.500", "29.970"); false when it is not a positive number.
bool frameRateFraction(const QString &fps, int *numerator, int *denominator);

} // namespace orvendel
