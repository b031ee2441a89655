// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/media_types.h"

#include <gst/gst.h>

#include <QString>

namespace orvendel {

// A GStreamer error as the capture layer's error (PlatformError::fromGStreamer):
// GStreamer's own message, domain and code, with the element that posted it
// (source) and the debug detail. A missing GError is told in plain words.
PlatformError platformError(const GError *error, const QString &source = {},
                            const QString &debug = {});
// From an error or warning message; logs it with lcCapture.
PlatformError platformErrorFromMessage(GstMessage *message);

// The name of a message's source element, for logs.
QString messageSourceName(GstMessage *message);

} // namespace orvendel
