// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace orvendel {

// The decoder of a camera's MJPEG pictures. A hardware JPEG decoder when
// one is installed and decodes a test picture (vajpegdec, vaapijpegdec,
// nvjpegdec, v4l2jpegdec, in that order); else jpegdec, which decoded
// 1080p30 4:2:2 MJPEG at 0.58 to 0.63 of the CPU of avdec_mjpeg
// (bench_capture --mjpeg). Both hand on full-range pictures (colorimetry
// 1:4:0:0); jpegdec gives I420 straight from 4:2:2 pictures when
// downstream takes it, the chroma the H.264 file keeps anyway.
//
// The first call tries the hardware decoders (up to a few seconds when a
// driver hangs), so it is made off the main thread; later calls answer at
// once.
QString jpegDecoderFactory();
// A new element of that factory (null, logged, when it cannot be made).
GstElementPtr makeJpegDecoder(const char *name = nullptr);

// The choice itself: the first hardware factory installed that works,
// else the software one. installed and works are asked of each factory in
// turn (works only of those installed).
QString chooseJpegDecoder(const std::function<bool(const QString &factory)> &installed,
                          const std::function<bool(const QString &factory)> &works);

// The candidates, hardware first, in the order they are tried.
QStringList hardwareJpegDecoders();
QString softwareJpegDecoder();

} // namespace orvendel
