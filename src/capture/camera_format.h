// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "format/take_format.h"
#include "media/gst_handles.h"

#include <QSize>
#include <QString>

#include <optional>

namespace orvendel {

// How a camera is asked to deliver its pictures for a file of a given size:
// raw or compressed as JPEG (many webcams give their large sizes only so),
// at which size and at which frame rate. The pipeline scales the picture to
// the file's size when the camera has no format of that size, and makes a
// constant 30 frames per second of whatever rate the camera sends.
struct CameraFormat
{
    bool jpeg = false;
    QString rawFormat; // the raw format asked for ("YUY2"); empty: JPEG, or the camera's choice
    QSize size;        // empty: the camera does not say, the file's size is asked for
    int fpsN = 0;      // 0: the camera does not say
    int fpsD = 1;

    bool knowsRate() const { return fpsN > 0 && fpsD > 0; }
    double fps() const { return knowsRate() ? double(fpsN) / fpsD : 0.0; }
    // Faster than the file's rate: thinned out where it leaves the camera,
    // before anything else touches its pictures.
    bool fasterThanFile() const;
    // So slow that the file shows it: told on the view's card and in the log.
    bool slow() const;
    // How the card names the rate of a slow camera: "15 fps", "7.5 fps".
    QString rateLabel() const;
};

// The result of looking for a format: the format, or why there is none.
struct CameraFormatChoice
{
    std::optional<CameraFormat> format;
    // When refused: the largest picture the camera offers in a format that
    // can be recorded; empty when it offers none (infrared or H.264 only).
    QSize largestOffered;
};

// Every file of a take runs at this rate, whatever its source sends.
constexpr int fileFpsN = take::frameRateN;
constexpr int fileFpsD = take::frameRateD;
// Below this a camera's own rate is visibly choppy.
constexpr double slowCameraFps = 24.0;

// The way a camera with caps delivers a file of target's size:
// - a format whose picture fills target without being enlarged (one side
//   reaches target's; the other is bordered);
// - of those, the rate nearest a true 30: 30 itself (or 29.97), then a
//   faster one (thinned out), then the fastest below 30, the fastest
//   first; a camera that does not say comes after 24 fps and before the
//   slower ones;
// - then a picture of target's shape (no border) before another shape,
//   and the smallest, so as little as possible is decoded and scaled;
// - raw before JPEG, and I420 before other raw formats, at equal cost.
// Infrared (grey) and compressed formats other than JPEG are never chosen.
// Empty or ANY caps are taken as "can deliver anything".
CameraFormatChoice chooseCameraFormat(const GstCaps *caps, QSize target);

// The caps the camera is asked for, as text for a caps filter.
QString cameraFormatCaps(const CameraFormat &format, QSize target);

// The text a view shows when its camera cannot deliver target (labelled
// targetLabel, e.g. "1080p"): names the largest picture the camera offers,
// and a lower resolution only when the camera fills it.
QString cameraRefusalText(const CameraFormatChoice &choice, QSize target,
                          const QString &targetLabel);

// What the take's log says about a camera whose format differs from the
// file's: its size, its coding and its rate.
QString cameraFormatNote(const CameraFormat &format, QSize target);

} // namespace orvendel
