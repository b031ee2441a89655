// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/capture_device.h"

#include <QList>
#include <QString>

namespace orvendel {

class GstCaptureDevice;

// What opening a device for capture showed.
enum class AccessOutcome {
    opened, // the source opened its device or reached its sound server
    denied, // the system refused: no permission on the device node, or the sound server refused us
    failed, // it did not open for another reason (gone, busy, broken)
};

// Brings the device's source element to READY, where a camera source opens its
// device node and a sound-server source connects, and closes it again.
// Blocking: run it off the main thread. detail receives the reason of a
// failure.
AccessOutcome probeDeviceAccess(const GstCaptureDevice &device, QString *detail = nullptr);

// The answer to an access request from the outcomes of the devices tried.
// Cameras: granted unless the system refused every camera it was asked for
// (a camera that is merely gone is for the recorder to report). Microphones:
// granted when the sound server accepted a connection for some device, or
// when there is no device to ask about.
bool accessGranted(MediaType type, const QList<AccessOutcome> &outcomes);

} // namespace orvendel
