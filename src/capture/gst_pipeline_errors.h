#pragma once

#include "capture/media_types.h"

#include <gst/gst.h>

#include <QString>

namespace orvendel {

// GStreamer errors as the platform errors the recorder reports
// (PlatformError::fromPlatform); the localized description is GStreamer's
// own message.
PlatformError platformError(const GError *error, const QString &source = {});
// From an error or warning message; logs the debug details with lcCapture.
PlatformError platformErrorFromMessage(GstMessage *message);

// The path of a message's source element in the pipeline, for logs.
QString messageSourceName(GstMessage *message);

} // namespace orvendel
