// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/capture_device.h"
#include "devices/gst_capture_device.h"
#include "media/gst_handles.h"

#include <QHash>
#include <QList>
#include <QString>

namespace orvendel {

// What the listing decides on for one device the device monitor reported.
struct DeviceFacts
{
    QString provider;     // factory name of the device provider ("v4l2deviceprovider", ...)
    QString deviceClass;  // "Video/Source", "Audio/Source", ...
    QString displayName;  // the name the device reports
    QString internalName; // the sound server's name for it, where the device has one
    QHash<QString, QString> properties; // the device's properties, as text
    // What it sends, one entry per kind: "image/jpeg", "video/x-h264",
    // "video/x-raw:YUY2" (raw with its format); empty when it does not say.
    QStringList formats;
};

// Whether and how a device is listed.
struct DeviceIdentity
{
    bool listed = false;
    QString reason;       // why not, for the log
    QString uniqueID;     // stable across replugging into the same port and reboots
    QString name;         // the human name
    bool monitor = false; // a monitor of an output (system audio), listed after the real inputs
    // Among devices with the same unique ID (one device seen by two
    // providers), the one with the highest preference is listed.
    int preference = 0;
};

// What caps offer, one entry per kind, as DeviceFacts::formats holds it.
QStringList capsFormats(const GstCaps *caps);
// Why a camera that sends only formats can never make a file (infrared
// sensors, H.264-only nodes), or empty when one of them can.
QString cannotRecord(const QStringList &formats);

DeviceIdentity identifyDevice(const DeviceFacts &facts, MediaType type,
                              const QString &sysRoot = QStringLiteral("/sys"));

// The positions of the devices to list, in listing order: one per unique ID
// (the preferred one, at the place where the ID first appeared), real inputs
// before monitors, otherwise in the order given.
QList<int> listingOrder(const QList<DeviceIdentity> &identities);

// A device that GStreamer's device monitor found.
class GstListedDevice : public GstCaptureDevice
{
public:
    GstListedDevice(GstDevicePtr device, MediaType type, DeviceIdentity identity, QString provider);

    QString uniqueID() const override { return m_identity.uniqueID; }
    QString localizedName() const override { return m_identity.name; }
    MediaType mediaType() const override { return m_type; }
    Result<GstElementPtr> createElement() const override;
    GstCapsPtr capabilities() const override;

    bool isMonitor() const { return m_identity.monitor; }
    const QString &provider() const { return m_provider; }

private:
    GstDevicePtr m_device;
    MediaType m_type;
    DeviceIdentity m_identity;
    QString m_provider;
};

// Lists the present devices of one type through a GstDeviceMonitor
// ("Video/Source" or "Audio/Source"). Probes the hardware and the sound
// server, so it may take a while: callers bound it. Devices that cannot be
// identified are left out and logged.
QList<CaptureDevicePtr> listGstDevices(MediaType type);

} // namespace orvendel
