// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

namespace orvendel {

// How a device is told apart from every other one, across unplugging,
// replugging into the same port and reboots. Pure functions over what the
// device monitor reports and what sysfs says, so they can be tested on a
// made-up sysfs tree.

// The udev-style path of a device in the hardware topology ("ID_PATH"), from
// its canonical sysfs directory: "pci-0000:00:14.0-usb-0:2:1.0" for a USB
// interface behind a PCI host controller, "platform-vivid.0" for a platform
// device. Empty for virtual devices, which have no place in the topology.
QString topologyPath(const QString &sysfsDevicePath);

// What is known of one V4L2 video node.
struct V4l2NodeFacts
{
    QString devicePath; // /dev/videoN at the time of listing
    QString busInfo;    // VIDIOC_QUERYCAP bus_info ("usb-0000:00:14.0-2")
    QString card;       // VIDIOC_QUERYCAP card
};

// The stable unique ID of a V4L2 capture node:
// "v4l2:" + topology path + "-video-index" + the node's index on its device
// (the name udev gives the node under /dev/v4l/by-path). Found through sysfs
// (sysRoot, normally "/sys"). Without sysfs it falls back to the driver's bus
// info and card name, and only then to the device path.
QString v4l2UniqueID(const V4l2NodeFacts &node, const QString &sysRoot = QStringLiteral("/sys"));

// The canonical sysfs directory of a video node ("/sys/devices/.../video4linux/video0")
// for a device file, or empty.
QString v4l2SysfsNode(const QString &devicePath, const QString &sysRoot);

// The device file of the video node whose stable ID is uniqueID, looked up in
// sysfs now; empty when no such node is present.
QString v4l2DevicePathFor(const QString &uniqueID, const QString &sysRoot = QStringLiteral("/sys"),
                          const QString &devRoot = QStringLiteral("/dev"));

// The V4L2 capture node that is the same USB camera as a libcamera camera
// (libcamera names a USB camera by its controller, port and vendor:product
// ID: "\_SB_.PCI0.XHC_.RHUB.HS05-5:1.0-0c45:6a10"): its unique ID, so that the
// two are listed as one; empty when no node matches, or more than one.
QString v4l2TwinOfLibcamera(const QString &libcameraID,
                            const QString &sysRoot = QStringLiteral("/sys"));

// The ID of a display: a 32-bit hash (FNV-1a) of its connector name, so the
// same connector keeps its ID across restarts of the display server. Never 0.
quint32 displayIDForConnector(const QString &connector);

// The monitor name from an EDID block (the 0xFC display descriptor), or empty.
QString edidMonitorName(const QByteArray &edid);

// The human name of a display: the monitor's own name from its EDID; else
// "Built-in Display" for an internal panel connector (eDP, LVDS, DSI); else
// the connector name with the pixel size.
QString displayName(const QString &connector, const QString &edidName, const QSize &size);

// A sound-server source that monitors an output is named so that it says so.
QString monitorSourceName(const QString &description);

} // namespace orvendel
