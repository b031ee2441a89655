#pragma once

#include "media/gst_handles.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace orvendel {

// The decoder of a camera's MJPEG pictures. A hardware JPEG decoder when
// one is installed and decodes a test picture (vajpegdec, vaapijpegdec,
// nvjpegdec, v4l2jpegdec, in that order); else jpegdec, which measured at
// about half the CPU of avdec_mjpeg per second of 1080p30 MJPEG
// (bench_capture --mjpeg) and keeps the picture as it is (4:2:2 stays
// 4:2:2).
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
