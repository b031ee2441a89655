// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/device_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvendel {

namespace {

QString parentDir(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The subsystem a sysfs device directory belongs to ("usb", "pci", ...), or
// empty for the directories in between (root bridges, "platform", "virtual").
QString subsystemOf(const QString &dir)
{
    const QFileInfo link(dir + QStringLiteral("/subsystem"));
    if (!link.isSymLink())
        return {};
    return baseName(link.symLinkTarget());
}

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

} // namespace

QString topologyPath(const QString &sysfsDevicePath)
{
    // The walk ends at the "devices" directory of the sysfs tree.
    const qsizetype rootAt = sysfsDevicePath.indexOf(QStringLiteral("/devices/"));
    if (rootAt < 0)
        return {};
    const QString root = sysfsDevicePath.left(rootAt + int(sizeof("/devices") - 1));

    QStringList parts;
    QString dir = sysfsDevicePath;
    while (dir.length() > root.length() && dir.startsWith(root)) {
        const QString subsystem = subsystemOf(dir);
        const QString name = baseName(dir);
        // Like udev's path_id: one element per bus, the innermost device of
        // each run of the same bus, nearest the root first.
        auto skipSameBus = [&](const QString &bus) {
            dir = parentDir(dir);
            while (dir.length() > root.length() && subsystemOf(dir) == bus)
                dir = parentDir(dir);
        };
        if (subsystem == QLatin1String("usb")) {
            const qsizetype dash = name.indexOf(QLatin1Char('-'));
            if (dash < 0) { // a root hub ("usb1"): no port of its own
                dir = parentDir(dir);
                continue;
            }
            // "1-2.3:1.0" → "usb-0:2.3:1.0": the port chain and interface,
            // without the bus number, which depends on probe order.
            parts.prepend(QStringLiteral("usb-0:") + name.mid(dash + 1));
            skipSameBus(subsystem);
        } else if (subsystem == QLatin1String("pci") || subsystem == QLatin1String("platform")) {
            parts.prepend(subsystem + QLatin1Char('-') + name);
            skipSameBus(subsystem);
        } else {
            dir = parentDir(dir);
        }
    }
    return parts.join(QLatin1Char('-'));
}

QString v4l2SysfsNode(const QString &devicePath, const QString &sysRoot)
{
    struct stat st
    {
    };
    if (!devicePath.isEmpty() && ::stat(QFile::encodeName(devicePath).constData(), &st) == 0 &&
        S_ISCHR(st.st_mode)) {
        const QString byNumber =
            sysRoot +
            QStringLiteral("/dev/char/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        QString canonical = QFileInfo(byNumber).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    if (devicePath.isEmpty())
        return {};
    return QFileInfo(sysRoot + QStringLiteral("/class/video4linux/") + baseName(devicePath))
        .canonicalFilePath();
}

QString v4l2UniqueID(const V4l2NodeFacts &node, const QString &sysRoot)
{
    const QString prefix = QStringLiteral("v4l2:");
    const QString sysNode = v4l2SysfsNode(node.devicePath, sysRoot);
    if (!sysNode.isEmpty()) {
        QString index = readTrimmed(sysNode + QStringLiteral("/index"));
        if (index.isEmpty())
            index = QStringLiteral("0");
        const QString device = QFileInfo(sysNode + QStringLiteral("/device")).canonicalFilePath();
        const QString path = device.isEmpty() ? QString() : topologyPath(device);
        if (!path.isEmpty())
            return prefix + path + QStringLiteral("-video-index") + index;
        // A virtual device (a loopback camera) has no place in the hardware;
        // its node number is fixed by whoever created it.
        return prefix + QStringLiteral("virtual-") + baseName(sysNode);
    }
    if (!node.busInfo.isEmpty())
        return prefix + node.busInfo + QLatin1Char('/') + node.card;
    return prefix + node.devicePath;
}

QString v4l2DevicePathFor(const QString &uniqueID, const QString &sysRoot, const QString &devRoot)
{
    const QDir classDir(sysRoot + QStringLiteral("/class/video4linux"));
    const QStringList nodes = classDir.entryList(
        {QStringLiteral("video*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : nodes) {
        QString path = devRoot + QLatin1Char('/') + name;
        if (v4l2UniqueID({path, {}, {}}, sysRoot) == uniqueID)
            return path;
    }
    return {};
}

QString v4l2TwinOfLibcamera(const QString &libcameraID, const QString &sysRoot)
{
    const QDir classDir(sysRoot + QStringLiteral("/class/video4linux"));
    const QStringList nodes = classDir.entryList(
        {QStringLiteral("video*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString twin;
    for (const QString &name : nodes) {
        const QString node = QFileInfo(classDir.filePath(name)).canonicalFilePath();
        // The camera's first node: its others carry metadata.
        const QString index = readTrimmed(node + QStringLiteral("/index"));
        if (!index.isEmpty() && index != QLatin1String("0"))
            continue;
        // The USB interface ("1-5:1.0") and its device ("1-5").
        const QString interface = QFileInfo(node + QStringLiteral("/device")).canonicalFilePath();
        const QString iface = baseName(interface);
        const qsizetype dash = iface.indexOf(QLatin1Char('-'));
        const qsizetype colon = iface.indexOf(QLatin1Char(':'));
        if (interface.isEmpty() || dash < 0 || colon < dash)
            continue;
        const QString usbDevice = parentDir(interface);
        const QString vendor = readTrimmed(usbDevice + QStringLiteral("/idVendor"));
        const QString product = readTrimmed(usbDevice + QStringLiteral("/idProduct"));
        if (vendor.isEmpty() || product.isEmpty())
            continue;
        const QString ids = vendor + QLatin1Char(':') + product;
        // libcamera has written the port with and without the interface.
        const QString withInterface = iface.mid(dash + 1);
        const QString portOnly = iface.mid(dash + 1, colon - dash - 1);
        if (!libcameraID.endsWith(QLatin1Char('-') + withInterface + QLatin1Char('-') + ids) &&
            !libcameraID.endsWith(QLatin1Char('-') + portOnly + QLatin1Char('-') + ids))
            continue;
        if (!twin.isEmpty())
            return {}; // two alike cameras on alike ports of two controllers
        twin = v4l2UniqueID({QStringLiteral("/dev/") + name, {}, {}}, sysRoot);
    }
    return twin;
}

quint32 displayIDForConnector(const QString &connector)
{
    quint32 hash = 2166136261u;
    const QByteArray utf8 = connector.toUtf8();
    for (const char byte : utf8) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

QString edidMonitorName(const QByteArray &edid)
{
    static const char header[] = "\x00\xff\xff\xff\xff\xff\xff\x00";
    if (edid.size() < 128 || !edid.startsWith(QByteArray(header, 8)))
        return {};
    for (int offset = 54; offset + 18 <= 126; offset += 18) {
        const auto *d = reinterpret_cast<const quint8 *>(edid.constData() + offset);
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC)
            continue;
        QByteArray text(reinterpret_cast<const char *>(d + 5), 13);
        const qsizetype end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        return QString::fromLatin1(text).trimmed();
    }
    return {};
}

QString displayName(const QString &connector, const QString &edidName, const QSize &size)
{
    if (!edidName.isEmpty())
        return edidName;
    for (const char *internal : {"eDP", "LVDS", "DSI"}) {
        if (connector.startsWith(QLatin1String(internal)))
            return QStringLiteral("Built-in Display");
    }
    return QStringLiteral("%1 (%2 \u00d7 %3)").arg(connector).arg(size.width()).arg(size.height());
}

QString monitorSourceName(const QString &description)
{
    const QString prefix = QStringLiteral("Monitor of ");
    if (description.startsWith(prefix))
        return description;
    return prefix + (description.isEmpty() ? QStringLiteral("an output") : description);
}

} // namespace orvendel
