// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/device_identity.h"
#include "devices/gst_device_access.h"
#include "devices/gst_device_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

// A made-up sysfs tree: devices with their subsystem links, video nodes with
// their index and device links, and /sys/class/video4linux.
class FakeSysfs
{
public:
    FakeSysfs() { QDir(root()).mkpath(QStringLiteral("class/video4linux")); }

    QString root() const { return m_dir.path() + QStringLiteral("/sys"); }

    // Creates the device directories along path (below devices/), each with
    // the subsystem given for it ("" for none).
    void addDevice(const QStringList &components, const QStringList &subsystems)
    {
        QString path = root() + QStringLiteral("/devices");
        for (int i = 0; i < components.size(); ++i) {
            path += QLatin1Char('/') + components.at(i);
            QDir().mkpath(path);
            const QString subsystem = subsystems.value(i);
            const QString link = path + QStringLiteral("/subsystem");
            if (!subsystem.isEmpty() && !QFileInfo(link).isSymLink())
                QFile::link(root() + QStringLiteral("/bus/") + subsystem, link);
        }
    }

    // A video node below the device at devicePath (relative to devices/).
    void addVideoNode(const QString &devicePath, const QString &node, int index)
    {
        const QString device = root() + QStringLiteral("/devices/") + devicePath;
        const QString dir = device + QStringLiteral("/video4linux/") + node;
        QDir().mkpath(dir);
        QFile indexFile(dir + QStringLiteral("/index"));
        QVERIFY(indexFile.open(QIODevice::WriteOnly));
        indexFile.write(QByteArray::number(index) + '\n');
        indexFile.close();
        QFile::link(device, dir + QStringLiteral("/device"));
        QFile::link(dir, root() + QStringLiteral("/class/video4linux/") + node);
    }

    void removeVideoNode(const QString &node)
    {
        QFile::remove(root() + QStringLiteral("/class/video4linux/") + node);
    }

    // A node with no parent device (a loopback camera).
    void addVirtualNode(const QString &node)
    {
        const QString dir = root() + QStringLiteral("/devices/virtual/video4linux/") + node;
        QDir().mkpath(dir);
        QFile::link(dir, root() + QStringLiteral("/class/video4linux/") + node);
    }

private:
    QTemporaryDir m_dir;
};

const QString usbHost = QStringLiteral("pci0000:00/0000:00:14.0/usb1");

void addUsbCamera(FakeSysfs &sys, const QString &port, const QString &videoNode, int index = 0)
{
    // pci0000:00 / 0000:00:14.0 / usb1 / 1-<port> / 1-<port>:1.0
    const QString device = QStringLiteral("1-") + port;
    const QString interface = device + QStringLiteral(":1.0");
    sys.addDevice({QStringLiteral("pci0000:00"), QStringLiteral("0000:00:14.0"),
                   QStringLiteral("usb1"), device, interface},
                  {QString(), QStringLiteral("pci"), QStringLiteral("usb"), QStringLiteral("usb"),
                   QStringLiteral("usb")});
    sys.addVideoNode(usbHost + QLatin1Char('/') + device + QLatin1Char('/') + interface, videoNode,
                     index);
}

QString idOf(const FakeSysfs &sys, const QString &node)
{
    return v4l2UniqueID({QStringLiteral("/nonexistent-dev/") + node, {}, {}}, sys.root());
}

QByteArray edidWithName(const QByteArray &name)
{
    QByteArray edid(128, '\0');
    const char header[] = {0,          char(0xff), char(0xff), char(0xff),
                           char(0xff), char(0xff), char(0xff), 0};
    edid.replace(0, 8, QByteArray(header, 8));
    // Second descriptor: display product name.
    const int at = 72;
    edid[at + 3] = char(0xFC);
    QByteArray text = name + '\n';
    text = text.leftJustified(13, ' ');
    edid.replace(at + 5, 13, text);
    return edid;
}

DeviceFacts v4l2Facts(const QString &path, quint32 deviceCaps,
                      const QString &name = QStringLiteral("HD Webcam"))
{
    DeviceFacts facts;
    facts.provider = QStringLiteral("v4l2deviceprovider");
    facts.deviceClass = QStringLiteral("Video/Source");
    facts.displayName = name;
    facts.properties.insert(QStringLiteral("device.path"), path);
    facts.properties.insert(QStringLiteral("v4l2.device.device_caps"), QString::number(deviceCaps));
    facts.properties.insert(QStringLiteral("v4l2.device.bus_info"),
                            QStringLiteral("usb-0000:00:14.0-2"));
    facts.properties.insert(QStringLiteral("v4l2.device.card"), name);
    return facts;
}

DeviceFacts pulseFacts(const QString &internal, const QString &description, bool monitor)
{
    DeviceFacts facts;
    facts.provider = QStringLiteral("pulsedeviceprovider");
    facts.deviceClass = QStringLiteral("Audio/Source");
    facts.displayName = description;
    facts.internalName = internal;
    if (monitor)
        facts.properties.insert(QStringLiteral("device.class"), QStringLiteral("monitor"));
    return facts;
}

} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void usbCameraIdFollowsThePortNotTheNodeNumber()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"));
        QCOMPARE(idOf(sys, QStringLiteral("video0")),
                 QStringLiteral("v4l2:pci-0000:00:14.0-usb-0:2:1.0-video-index0"));

        // Unplugged and plugged into the same port again: a new node number,
        // the same ID.
        const QString before = idOf(sys, QStringLiteral("video0"));
        sys.removeVideoNode(QStringLiteral("video0"));
        sys.addVideoNode(usbHost + QStringLiteral("/1-2/1-2:1.0"), QStringLiteral("video4"), 0);
        QCOMPARE(idOf(sys, QStringLiteral("video4")), before);
    }

    void identicalCamerasOnTwoPortsDiffer()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"));
        addUsbCamera(sys, QStringLiteral("3"), QStringLiteral("video2"));
        const QString first = idOf(sys, QStringLiteral("video0"));
        const QString second = idOf(sys, QStringLiteral("video2"));
        QVERIFY(first != second);
        QCOMPARE(second, QStringLiteral("v4l2:pci-0000:00:14.0-usb-0:3:1.0-video-index0"));
    }

    void secondNodeOfOneCameraHasItsOwnIndex()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"), 0);
        sys.addVideoNode(usbHost + QStringLiteral("/1-2/1-2:1.0"), QStringLiteral("video1"), 1);
        QCOMPARE(idOf(sys, QStringLiteral("video1")),
                 QStringLiteral("v4l2:pci-0000:00:14.0-usb-0:2:1.0-video-index1"));
    }

    void cameraBehindAHubAndABridge()
    {
        FakeSysfs sys;
        // Behind a hub on port 2, hub port 4.
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"));
        sys.addDevice({QStringLiteral("pci0000:00"), QStringLiteral("0000:00:14.0"),
                       QStringLiteral("usb1"), QStringLiteral("1-2"), QStringLiteral("1-2.4"),
                       QStringLiteral("1-2.4:1.0")},
                      {QString(), QStringLiteral("pci"), QStringLiteral("usb"),
                       QStringLiteral("usb"), QStringLiteral("usb"), QStringLiteral("usb")});
        sys.addVideoNode(usbHost + QStringLiteral("/1-2/1-2.4/1-2.4:1.0"), QStringLiteral("video6"),
                         0);
        QCOMPARE(idOf(sys, QStringLiteral("video6")),
                 QStringLiteral("v4l2:pci-0000:00:14.0-usb-0:2.4:1.0-video-index0"));

        // A host controller behind a PCI bridge: only the controller counts.
        sys.addDevice({QStringLiteral("pci0000:00"), QStringLiteral("0000:00:1c.0"),
                       QStringLiteral("0000:03:00.0"), QStringLiteral("usb3"),
                       QStringLiteral("3-1"), QStringLiteral("3-1:1.0")},
                      {QString(), QStringLiteral("pci"), QStringLiteral("pci"),
                       QStringLiteral("usb"), QStringLiteral("usb"), QStringLiteral("usb")});
        sys.addVideoNode(QStringLiteral("pci0000:00/0000:00:1c.0/0000:03:00.0/usb3/3-1/3-1:1.0"),
                         QStringLiteral("video8"), 0);
        QCOMPARE(idOf(sys, QStringLiteral("video8")),
                 QStringLiteral("v4l2:pci-0000:03:00.0-usb-0:1:1.0-video-index0"));
    }

    void platformAndVirtualNodes()
    {
        FakeSysfs sys;
        sys.addDevice({QStringLiteral("platform"), QStringLiteral("vivid.0")},
                      {QString(), QStringLiteral("platform")});
        sys.addVideoNode(QStringLiteral("platform/vivid.0"), QStringLiteral("video3"), 0);
        QCOMPARE(idOf(sys, QStringLiteral("video3")),
                 QStringLiteral("v4l2:platform-vivid.0-video-index0"));

        sys.addVirtualNode(QStringLiteral("video9"));
        QCOMPARE(idOf(sys, QStringLiteral("video9")), QStringLiteral("v4l2:virtual-video9"));
    }

    void withoutSysfsTheBusInfoStandsIn()
    {
        QTemporaryDir empty;
        const QString id =
            v4l2UniqueID({QStringLiteral("/nonexistent-dev/video0"),
                          QStringLiteral("usb-0000:00:14.0-2"), QStringLiteral("HD Webcam")},
                         empty.path());
        QCOMPARE(id, QStringLiteral("v4l2:usb-0000:00:14.0-2/HD Webcam"));
        QCOMPARE(v4l2UniqueID({QStringLiteral("/nonexistent-dev/video0"), {}, {}}, empty.path()),
                 QStringLiteral("v4l2:/nonexistent-dev/video0"));
    }

    void currentNodeOfACameraIsFoundById()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"));
        addUsbCamera(sys, QStringLiteral("3"), QStringLiteral("video2"));
        const QString id = idOf(sys, QStringLiteral("video2"));
        QCOMPARE(v4l2DevicePathFor(id, sys.root(), QStringLiteral("/fake-dev")),
                 QStringLiteral("/fake-dev/video2"));
        QCOMPARE(v4l2DevicePathFor(QStringLiteral("v4l2:pci-0000:00:14.0-usb-0:9:1.0-video-index0"),
                                   sys.root(), QStringLiteral("/fake-dev")),
                 QString());
    }

    void camerasThatAreListed_data()
    {
        QTest::addColumn<quint32>("deviceCaps");
        QTest::addColumn<bool>("listed");
        // V4L2 device_caps as a UVC camera's two nodes report them.
        QTest::newRow("capture node") << quint32(0x04200001) << true;
        QTest::newRow("multi-planar capture") << quint32(0x04201000) << true;
        QTest::newRow("metadata node") << quint32(0x04a00000) << false;
        QTest::newRow("output node") << quint32(0x04200002) << false;
        QTest::newRow("memory-to-memory") << quint32(0x04208003) << false;
        QTest::newRow("touch sensor") << quint32(0x14200001) << false;
    }
    void camerasThatAreListed()
    {
        QFETCH(quint32, deviceCaps);
        QFETCH(bool, listed);
        QTemporaryDir empty;
        const DeviceIdentity identity = identifyDevice(
            v4l2Facts(QStringLiteral("/dev/video0"), deviceCaps), MediaType::video, empty.path());
        QCOMPARE(identity.listed, listed);
        if (listed)
            QCOMPARE(identity.name, QStringLiteral("HD Webcam"));
    }

    void sinksAreNotSources()
    {
        DeviceFacts facts = v4l2Facts(QStringLiteral("/dev/video0"), 0x04200001);
        facts.deviceClass = QStringLiteral("Video/Sink");
        QVERIFY(!identifyDevice(facts, MediaType::video).listed);
        QVERIFY(!identifyDevice(pulseFacts(QStringLiteral("x"), QStringLiteral("X"), false),
                                MediaType::video)
                     .listed);
    }

    void cameraSeenByV4l2AndPipeWireIsListedOnce()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("2"), QStringLiteral("video0"));
        addUsbCamera(sys, QStringLiteral("3"), QStringLiteral("video2"));

        DeviceFacts pipewire;
        pipewire.provider = QStringLiteral("pipewiredeviceprovider");
        pipewire.deviceClass = QStringLiteral("Video/Source");
        pipewire.displayName = QStringLiteral("HD Webcam (V4L2)");
        pipewire.properties.insert(QStringLiteral("api.v4l2.path"),
                                   QStringLiteral("/nonexistent-dev/video0"));
        pipewire.properties.insert(QStringLiteral("node.name"),
                                   QStringLiteral("v4l2_input.pci-0000_00_14.0-usb-0_2_1.0"));

        DeviceFacts virtualCamera = pipewire;
        virtualCamera.displayName = QStringLiteral("Virtual Camera");
        virtualCamera.properties.remove(QStringLiteral("api.v4l2.path"));
        virtualCamera.properties.insert(QStringLiteral("node.name"),
                                        QStringLiteral("virtual-camera"));

        const QList<DeviceIdentity> identities = {
            identifyDevice(pipewire, MediaType::video, sys.root()),
            identifyDevice(v4l2Facts(QStringLiteral("/nonexistent-dev/video0"), 0x04200001),
                           MediaType::video, sys.root()),
            identifyDevice(v4l2Facts(QStringLiteral("/nonexistent-dev/video2"), 0x04200001),
                           MediaType::video, sys.root()),
            identifyDevice(virtualCamera, MediaType::video, sys.root()),
        };
        QCOMPARE(identities.at(0).uniqueID, identities.at(1).uniqueID);
        QCOMPARE(identities.at(3).uniqueID, QStringLiteral("pipewire:virtual-camera"));
        // The direct V4L2 entry is kept, at the place where the camera first appeared.
        QCOMPARE(listingOrder(identities), (QList<int>{1, 2, 3}));
    }

    // Nodes that can never make a file are left out: an infrared face-login
    // sensor (grey pictures only) and a webcam's second node that sends only
    // H.264. A node that does not say what it sends stays.
    void camerasThatCanRecord_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("listed");
        QTest::newRow("raw colour") << QStringList{"video/x-raw:YUY2"} << true;
        QTest::newRow("JPEG only") << QStringList{"image/jpeg"} << true;
        QTest::newRow("raw without a format") << QStringList{"video/x-raw"} << true;
        QTest::newRow("infrared") << QStringList{"video/x-raw:GRAY8"} << false;
        QTest::newRow("infrared, two depths")
            << QStringList{"video/x-raw:GRAY8", "video/x-raw:GRAY16_LE"} << false;
        QTest::newRow("H.264 only") << QStringList{"video/x-h264"} << false;
        QTest::newRow("H.264 beside YUYV")
            << QStringList{"video/x-raw:YUY2", "video/x-h264", "image/jpeg"} << true;
        QTest::newRow("does not say") << QStringList{} << true;
    }
    void camerasThatCanRecord()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, listed);
        QTemporaryDir empty;
        DeviceFacts facts = v4l2Facts(QStringLiteral("/dev/video2"), 0x04200001);
        facts.formats = formats;
        const DeviceIdentity identity = identifyDevice(facts, MediaType::video, empty.path());
        QCOMPARE(identity.listed, listed);
        if (!listed)
            QVERIFY(!identity.reason.isEmpty());
    }

    // PipeWire's libcamera monitor sees a USB webcam that V4L2 also lists:
    // one camera, listed once, through V4L2. A libcamera camera of its own
    // (a laptop's sensor behind an image processor) stays.
    void libcameraTwinIsListedOnce()
    {
        FakeSysfs sys;
        addUsbCamera(sys, QStringLiteral("5"), QStringLiteral("video0"));
        sys.addVideoNode(usbHost + QStringLiteral("/1-5/1-5:1.0"), QStringLiteral("video1"), 1);
        addUsbCamera(sys, QStringLiteral("6"), QStringLiteral("video2"));
        for (const auto &[port, ids] : {std::pair{"1-5", "0c45:6a10"}, {"1-6", "046d:0825"}}) {
            const QString dir = sys.root() + QStringLiteral("/devices/") + usbHost +
                                QLatin1Char('/') + QLatin1String(port);
            const QStringList parts = QString::fromLatin1(ids).split(QLatin1Char(':'));
            for (const auto &[file, value] :
                 {std::pair{QStringLiteral("/idVendor"), parts[0]}, {"/idProduct", parts[1]}}) {
                QFile f(dir + file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(value.toUtf8() + '\n');
            }
        }

        const auto libcamera = [](const QString &id) {
            DeviceFacts facts;
            facts.provider = QStringLiteral("pipewiredeviceprovider");
            facts.deviceClass = QStringLiteral("Video/Source");
            facts.displayName = QStringLiteral("Integrated Camera");
            facts.properties.insert(QStringLiteral("api.libcamera.path"), id);
            return facts;
        };
        const QList<DeviceIdentity> identities = {
            identifyDevice(libcamera(QStringLiteral("\\_SB_.PCI0.XHC_.RHUB.HS05-5:1.0-0c45:6a10")),
                           MediaType::video, sys.root()),
            identifyDevice(v4l2Facts(QStringLiteral("/nonexistent-dev/video0"), 0x04200001),
                           MediaType::video, sys.root()),
            identifyDevice(v4l2Facts(QStringLiteral("/nonexistent-dev/video2"), 0x04200001),
                           MediaType::video, sys.root()),
            identifyDevice(libcamera(QStringLiteral("/base/soc/i2c0mux/i2c@1/ov5647@36")),
                           MediaType::video, sys.root()),
            // The older form of the ID, without the interface.
            identifyDevice(libcamera(QStringLiteral("\\_SB_.PCI0.XHC_.RHUB.HS06-6-046d:0825")),
                           MediaType::video, sys.root()),
        };
        QCOMPARE(identities.at(0).uniqueID, identities.at(1).uniqueID);
        QCOMPARE(identities.at(4).uniqueID, identities.at(2).uniqueID);
        QCOMPARE(identities.at(3).uniqueID,
                 QStringLiteral("libcamera:/base/soc/i2c0mux/i2c@1/ov5647@36"));
        QCOMPARE(listingOrder(identities), (QList<int>{1, 2, 3}));
        // Another product on the same port is another camera.
        QVERIFY(v4l2TwinOfLibcamera(QStringLiteral("X-5:1.0-1234:5678"), sys.root()).isEmpty());
    }

    void microphonesThenMonitors()
    {
        DeviceFacts pipewireTwin;
        pipewireTwin.provider = QStringLiteral("pipewiredeviceprovider");
        pipewireTwin.deviceClass = QStringLiteral("Audio/Source");
        pipewireTwin.displayName = QStringLiteral("Yeti Stereo Microphone");
        pipewireTwin.properties.insert(QStringLiteral("node.name"),
                                       QStringLiteral("alsa_input.usb-Blue_Yeti-00.analog-stereo"));

        const QList<DeviceIdentity> identities = {
            identifyDevice(
                pulseFacts(QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"),
                           QStringLiteral("Monitor of Built-in Audio Analog Stereo"), true),
                MediaType::audio),
            identifyDevice(pipewireTwin, MediaType::audio),
            identifyDevice(pulseFacts(QStringLiteral("alsa_input.usb-Blue_Yeti-00.analog-stereo"),
                                      QStringLiteral("Yeti Stereo Microphone"), false),
                           MediaType::audio),
            identifyDevice(
                pulseFacts(QStringLiteral("hdmi.monitor"), QStringLiteral("HDMI Output"), false),
                MediaType::audio),
            identifyDevice(pulseFacts(QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                                      QStringLiteral("Built-in Audio Analog Stereo"), false),
                           MediaType::audio),
        };
        QCOMPARE(identities.at(2).uniqueID,
                 QStringLiteral("audio:alsa_input.usb-Blue_Yeti-00.analog-stereo"));
        QCOMPARE(identities.at(1).uniqueID, identities.at(2).uniqueID);
        QVERIFY(identities.at(0).monitor);
        QCOMPARE(identities.at(0).name, QStringLiteral("Monitor of Built-in Audio Analog Stereo"));
        // A monitor known by its name only still says what it is.
        QVERIFY(identities.at(3).monitor);
        QCOMPARE(identities.at(3).name, QStringLiteral("Monitor of HDMI Output"));
        // Inputs first (the PulseAudio entry of the twin pair), then monitors.
        QCOMPARE(listingOrder(identities), (QList<int>{2, 4, 0, 3}));
    }

    void displayIdsComeFromConnectorNames()
    {
        QCOMPARE(displayIDForConnector(QStringLiteral("DP-1")),
                 displayIDForConnector(QStringLiteral("DP-1")));
        QVERIFY(displayIDForConnector(QStringLiteral("DP-1")) !=
                displayIDForConnector(QStringLiteral("DP-2")));
        QVERIFY(displayIDForConnector(QStringLiteral("HDMI-1")) != 0);
        // FNV-1a of "a", a fixed value: the ID must not change between releases.
        QCOMPARE(displayIDForConnector(QStringLiteral("a")), quint32(0xe40c292c));
    }

    void displayNames()
    {
        QCOMPARE(edidMonitorName(edidWithName("DELL U2720Q")), QStringLiteral("DELL U2720Q"));
        QCOMPARE(edidMonitorName(QByteArray(128, '\0')), QString());
        QCOMPARE(edidMonitorName(QByteArray()), QString());
        QCOMPARE(
            displayName(QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"), QSize(3840, 2160)),
            QStringLiteral("DELL U2720Q"));
        QCOMPARE(displayName(QStringLiteral("eDP-1"), QString(), QSize(2880, 1800)),
                 QStringLiteral("Built-in Display"));
        QCOMPARE(displayName(QStringLiteral("screen"), QString(), QSize(1920, 1080)),
                 QStringLiteral("screen (1920 \u00d7 1080)"));
    }

    void accessAnswers_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<bool>("granted");
        const int opened = int(AccessOutcome::opened);
        const int denied = int(AccessOutcome::denied);
        const int failed = int(AccessOutcome::failed);
        QTest::newRow("camera opened") << true << QList<int>{denied, opened} << true;
        QTest::newRow("every camera refused") << true << QList<int>{denied, denied} << false;
        QTest::newRow("camera gone") << true << QList<int>{failed} << true;
        QTest::newRow("refused and gone") << true << QList<int>{failed, denied} << false;
        QTest::newRow("no camera") << true << QList<int>{} << true;
        QTest::newRow("sound server answered") << false << QList<int>{failed, opened} << true;
        QTest::newRow("sound server refused") << false << QList<int>{failed} << false;
        QTest::newRow("no microphone") << false << QList<int>{} << true;
    }
    void accessAnswers()
    {
        QFETCH(bool, video);
        QFETCH(QList<int>, outcomes);
        QFETCH(bool, granted);
        QList<AccessOutcome> list;
        for (int outcome : outcomes)
            list.append(AccessOutcome(outcome));
        QCOMPARE(accessGranted(video ? MediaType::video : MediaType::audio, list), granted);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
