#pragma once

#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QSize>
#include <QString>

#include <initializer_list>
#include <optional>

namespace orvendel {

// Small pieces for building capture pipelines.

// How a camera delivers a picture of one size: raw, or compressed as JPEG
// (many webcams give their large sizes only so), and at which frame rate.
struct CameraFormat
{
    bool jpeg = false;
    int fpsN = 0; // 0: left to the camera
    int fpsD = 1;
};
// The best way a camera with caps can deliver size, if any. Prefers a rate
// of 30 frames per second (or the nearest to it), then raw over JPEG.
// Empty or ANY caps are taken as "can deliver anything".
std::optional<CameraFormat> chooseCameraFormat(const GstCaps *caps, QSize size);

// The size of a display picture after scaling by factor: even numbers, as
// the 4:2:0 encoders need.
QSize scaledPictureSize(QSize display, double factor);

} // namespace orvendel
