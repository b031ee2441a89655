// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/gst_device_list.h"

#include "devices/device_identity.h"
#include "platform/logging.h"

#include <QDir>
#include <QSet>

#include <mutex>
#include <vector>

namespace orvendel {

namespace {

// Factory names of the device providers. They are compared with DeviceFacts::provider and with the
// names the monitor returns, and the identity rules and the hidden-provider handling below branch
// on them.
const QString v4l2Provider = QStringLiteral("v4l2deviceprovider");
const QString pulseProvider = QStringLiteral("pulsedeviceprovider");
const QString pipewireProvider = QStringLiteral("pipewiredeviceprovider");

// V4L2 device capability bits (linux/videodev2.h).
constexpr quint32 capVideoCapture = 0x00000001;
// The output bits mark a node that also takes pictures in. identifyCamera rejects such a node even
// when one of the capture bits is set too.
constexpr quint32 capVideoOutput = 0x00000002;
constexpr quint32 capVideoCaptureMplane = 0x00001000;
constexpr quint32 capVideoOutputMplane = 0x00002000;
constexpr quint32 capTouch = 0x10000000;

// Builds an identity with listed left false, so listingOrder skips it. Only reason is filled, for
// the log line in listGstDevices; the name is empty.
DeviceIdentity notListed(const QString &reason)
{
    DeviceIdentity identity;
    identity.reason = reason;
    return identity;
}

// Returns the first text that is not blank, already trimmed: {"  ", " Cam "} gives "Cam". Returns
// empty when every text is blank, so callers either put a fixed fallback last or test the result.
QString firstNonEmpty(std::initializer_list<QString> texts)
{
    for (const QString &text : texts) {
        if (!text.trimmed().isEmpty())
            return text.trimmed();
    }
    return {};
}

// Camera identity depends on the provider. V4L2 nodes get preference 2, PipeWire nodes 1 and any
// other provider 0. When two providers report one camera under the same unique ID, listingOrder
// keeps the V4L2 entry.
DeviceIdentity identifyCamera(const DeviceFacts &facts, const QString &sysRoot)
{
    const auto &p = facts.properties;
    DeviceIdentity identity;
    identity.listed = true;
    identity.name =
        firstNonEmpty({facts.displayName, p.value(QStringLiteral("device.product.name")),
                       p.value(QStringLiteral("node.description")),
                       p.value(QStringLiteral("v4l2.device.card")), QStringLiteral("Camera")});

    // The format check comes before the provider branches, so an infrared or H.264-only node is
    // dropped whichever provider reports it. A rejection returns a fresh identity, not the one
    // named above.
    if (const QString why = cannotRecord(facts.formats); !why.isEmpty())
        return notListed(why);

    if (facts.provider == v4l2Provider) {
        bool known = false;
        // When the property is missing or not a number, known stays false. The capability checks
        // are then skipped, and only the device-node test below can still reject the device.
        const quint32 caps = p.value(QStringLiteral("v4l2.device.device_caps")).toUInt(&known);
        if (known) {
            // Metadata nodes, output and memory-to-memory nodes and touch
            // sensors are no cameras.
            if (!(caps & (capVideoCapture | capVideoCaptureMplane)))
                return notListed(QStringLiteral("not a video capture node"));
            // A node with capture and output bits both set converts pictures rather than taking
            // them, so it is rejected even though it passed the capture test.
            if (caps & (capVideoOutput | capVideoOutputMplane))
                return notListed(QStringLiteral("a memory-to-memory or output node"));
            if (caps & capTouch)
                return notListed(QStringLiteral("a touch sensor"));
        }
        const QString path = p.value(QStringLiteral("device.path"));
        if (path.isEmpty())
            return notListed(QStringLiteral("no device node"));
        identity.uniqueID = v4l2UniqueID({path, p.value(QStringLiteral("v4l2.device.bus_info")),
                                          p.value(QStringLiteral("v4l2.device.card"))},
                                         sysRoot);
        identity.preference = 2; // direct access to the device
        return identity;
    }

    // For PipeWire the first of three sources that is present sets the ID: a V4L2 path, then a
    // libcamera path, then the node's own name.
    if (facts.provider == pipewireProvider) {
        identity.preference = 1;
        const QString v4l2Path = p.value(QStringLiteral("api.v4l2.path"));
        if (!v4l2Path.isEmpty()) {
            // The same node the V4L2 provider sees, so the same ID.
            identity.uniqueID =
                v4l2UniqueID({v4l2Path, p.value(QStringLiteral("api.v4l2.cap.bus_info")),
                              p.value(QStringLiteral("api.v4l2.cap.card"))},
                             sysRoot);
            return identity;
        }
        const QString libcamera = p.value(QStringLiteral("api.libcamera.path"));
        if (!libcamera.isEmpty()) {
            // A USB camera that libcamera drives is also a V4L2 node: one
            // camera, listed once.
            const QString twin = v4l2TwinOfLibcamera(libcamera, sysRoot);
            // With no V4L2 twin, the ID is "libcamera:" followed by the libcamera path itself.
            identity.uniqueID = twin.isEmpty() ? QStringLiteral("libcamera:") + libcamera : twin;
            return identity;
        }
        // node.name is preferred over object.path, so a node named "cam1" gets the ID
        // "pipewire:cam1".
        const QString node = firstNonEmpty(
            {p.value(QStringLiteral("node.name")), p.value(QStringLiteral("object.path"))});
        if (node.isEmpty())
            return notListed(QStringLiteral("a PipeWire node without a name"));
        identity.uniqueID = QStringLiteral("pipewire:") + node;
        return identity;
    }

    // Any other provider: its own name for the device.
    const QString own = firstNonEmpty(
        {facts.internalName, p.value(QStringLiteral("device.path")), facts.displayName});
    if (own.isEmpty())
        return notListed(QStringLiteral("a device without a name"));
    // The provider name in front keeps IDs from different providers apart: provider "x" and name
    // "y" give "x:y".
    identity.uniqueID = facts.provider + QLatin1Char(':') + own;
    return identity;
}

// Microphones take their ID from the sound server's name for the source under both PulseAudio
// (preference 2) and PipeWire (1). One source seen through both providers therefore gets one ID,
// and listingOrder keeps the PulseAudio entry.
DeviceIdentity identifyMicrophone(const DeviceFacts &facts)
{
    const auto &p = facts.properties;
    DeviceIdentity identity;
    identity.listed = true;

    QString serverName;
    if (facts.provider == pulseProvider) {
        serverName = facts.internalName;
        identity.preference = 2;
    } else if (facts.provider == pipewireProvider) {
        serverName = p.value(QStringLiteral("node.name"));
        identity.preference = 1;
    }

    if (!serverName.isEmpty()) {
        // The sound server's own name for the source: built from the card's
        // place on the bus (or its serial number), kept across reboots, and the
        // same whether PulseAudio or PipeWire answers.
        identity.uniqueID = QStringLiteral("audio:") + serverName;
    } else if (facts.provider == pulseProvider || facts.provider == pipewireProvider) {
        // A sound-server device without a name gets no fallback ID, because a fallback would not
        // match the ID of its twin from the other provider.
        return notListed(QStringLiteral("a sound-server source without a name"));
    } else {
        const QString own = firstNonEmpty({facts.internalName, facts.displayName});
        if (own.isEmpty())
            return notListed(QStringLiteral("a device without a name"));
        identity.uniqueID = facts.provider + QLatin1Char(':') + own;
    }

    // A source is a monitor when its device class says "monitor" or its server name ends in
    // ".monitor", as in "alsa_output.card.monitor".
    identity.monitor = p.value(QStringLiteral("device.class")) == QLatin1String("monitor") ||
                       serverName.endsWith(QLatin1String(".monitor"));
    const QString name =
        firstNonEmpty({facts.displayName, p.value(QStringLiteral("node.description")),
                       p.value(QStringLiteral("device.description"))});
    // Monitors are named by monitorSourceName. A real input with no name at all falls back to
    // "Microphone".
    if (identity.monitor)
        identity.name = monitorSourceName(name);
    else
        identity.name = name.isEmpty() ? QStringLiteral("Microphone") : name;
    return identity;
}

// ---- Reading GStreamer's devices ---------------------------------------------

QHash<QString, QString> propertiesAsText(GstDevice *device)
{
    QHash<QString, QString> result;
    GstStructurePtr props(gst_device_get_properties(device));
    if (!props)
        return result;
    // Strings are copied as they are, and other values go through GLib's transformation to a
    // string. Values that cannot become a string are left out. Returning TRUE makes the iteration
    // visit every field.
    gst_structure_foreach(
        props.get(),
        [](GQuark field, const GValue *value, gpointer data) -> gboolean {
            auto *out = static_cast<QHash<QString, QString> *>(data);
            const QString key = QString::fromUtf8(g_quark_to_string(field));
            if (G_VALUE_HOLDS_STRING(value)) {
                out->insert(key, QString::fromUtf8(g_value_get_string(value)));
            } else if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_STRING)) {
                GValue text = G_VALUE_INIT;
                g_value_init(&text, G_TYPE_STRING);
                if (g_value_transform(value, &text))
                    out->insert(key, QString::fromUtf8(g_value_get_string(&text)));
                // Unset after the copy into QString. It frees the transformed string whether or
                // not the transformation succeeded.
                g_value_unset(&text);
            }
            return TRUE;
        },
        &result);
    return result;
}

QString internalNameOf(GstDevice *device)
{
    GParamSpec *property =
        g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name");
    // Only some device classes have this property. Checking that it exists and is a string first
    // keeps g_object_get from reading a property that is absent or of another type.
    if (!property || property->value_type != G_TYPE_STRING)
        return {};
    gchar *raw = nullptr;
    g_object_get(device, "internal-name", &raw, nullptr);
    GCharPtr owned(raw);
    return raw ? QString::fromUtf8(raw) : QString();
}

// Gathers every fact the identity rules use, so identifyDevice and its helpers work on plain Qt
// values only.
DeviceFacts factsOf(GstDevice *device, const QString &provider)
{
    DeviceFacts facts;
    facts.provider = provider;
    GCharPtr klass(gst_device_get_device_class(device));
    facts.deviceClass = QString::fromUtf8(klass.get());
    GCharPtr name(gst_device_get_display_name(device));
    facts.displayName = QString::fromUtf8(name.get());
    facts.internalName = internalNameOf(device);
    facts.properties = propertiesAsText(device);
    GstCapsPtr caps(gst_device_get_caps(device));
    facts.formats = capsFormats(caps.get());
    return facts;
}

// Takes ownership of a NULL-terminated string array and frees it after copying. A null array gives
// an empty list.
QStringList stringList(gchar **strv)
{
    QStringList list;
    for (gchar **s = strv; s && *s; ++s)
        list << QString::fromUtf8(*s);
    g_strfreev(strv);
    return list;
}

// Logs what a provider reported when it differs from its last report, so a
// missing sound server or camera driver is told once, not at every refresh.
void logProviderReport(const QString &provider, const char *deviceClass, qsizetype count)
{
    // Shared by every call and guarded by the mutex. Keys join provider and class, as in
    // "pulsedeviceprovider Audio/Source".
    static std::mutex mutex;
    static QHash<QString, qsizetype> last;
    const QString key = provider + QLatin1Char(' ') + QLatin1String(deviceClass);
    std::lock_guard lock(mutex);
    const auto it = last.constFind(key);
    // Reporting three cameras twice in a row logs once: the second report matches the stored
    // count. A change to two logs again and stores two.
    if (it != last.cend() && *it == count)
        return;
    last.insert(key, count);
    QString text = count == 0 ? provider + QStringLiteral(" reports no ") +
                                    QLatin1String(deviceClass) + QStringLiteral(" device")
                              : provider + QStringLiteral(" reports %1 ").arg(count) +
                                    QLatin1String(deviceClass) + QStringLiteral(" device(s)");
    // No microphone from a sound server may mean the server is not running;
    // no camera from PipeWire only means it shares none (the cameras may
    // come through Video4Linux instead).
    if (count == 0 && (provider == pulseProvider || provider == pipewireProvider) &&
        qstrcmp(deviceClass, "Audio/Source") == 0)
        text += QStringLiteral(" (is its sound server running?)");
    qCInfo(lcDiscovery).noquote() << text;
}

// The devices one provider reported, kept with its name until every provider has been probed and
// the hidden ones are known.
struct ProviderDevices
{
    QString provider;
    std::vector<GstDevicePtr> devices;
};

} // namespace

// Why a camera that sends only formats can never make a file, or empty when
// one of them can: infrared sensors (grey pictures for face login) and
// nodes that send only H.264 (a webcam's second node) are no cameras to
// record from. The same formats the recorder chooses from: raw colour
// video or JPEG.
QString cannotRecord(const QStringList &formats)
{
    // An empty list means the device named no formats, so it is kept rather than judged.
    if (formats.isEmpty())
        return {};
    // grey starts true, and any kind that is not raw video clears it. ["video/x-raw:GRAY8"] gives
    // the infrared reason, ["video/x-h264"] the compressed one, and ["video/x-raw:GRAY8",
    // "image/jpeg"] returns empty at the JPEG entry.
    bool grey = true;
    for (const QString &format : formats) {
        if (format == QLatin1String("image/jpeg"))
            return {};
        if (format.startsWith(QLatin1String("video/x-raw"))) {
            if (!format.startsWith(QLatin1String("video/x-raw:GRAY")))
                return {};
        } else {
            grey = false;
        }
    }
    return grey ? QStringLiteral("sends only infrared (grey) pictures")
                : QStringLiteral("sends only compressed video that cannot be recorded (") +
                      formats.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Gives one entry per kind, with raw video split by its format field, whether that is a single
// string or a list. So raw caps with {YUY2, NV12} give "video/x-raw:YUY2" and "video/x-raw:NV12".
// Repeats are dropped, first order is kept, and null caps give an empty list.
QStringList capsFormats(const GstCaps *caps)
{
    QStringList formats;
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const QString kind = QString::fromUtf8(gst_structure_get_name(s));
        QStringList names;
        if (kind == QLatin1String("video/x-raw")) {
            const GValue *format = gst_structure_get_value(s, "format");
            if (format && G_VALUE_HOLDS_STRING(format)) {
                names << QString::fromUtf8(g_value_get_string(format));
            } else if (format && G_VALUE_TYPE(format) == GST_TYPE_LIST) {
                for (guint k = 0; k < gst_value_list_get_size(format); ++k) {
                    const GValue *item = gst_value_list_get_value(format, k);
                    if (G_VALUE_HOLDS_STRING(item))
                        names << QString::fromUtf8(g_value_get_string(item));
                }
            }
        }
        // A kind with no readable format still gets one entry: its bare name, such as
        // "image/jpeg". This covers every non-raw kind and raw caps whose format is not a string.
        if (names.isEmpty())
            names << QString();
        for (const QString &name : names) {
            const QString entry = name.isEmpty() ? kind : kind + QLatin1Char(':') + name;
            if (!formats.contains(entry))
                formats << entry;
        }
    }
    return formats;
}

DeviceIdentity identifyDevice(const DeviceFacts &facts, MediaType type, const QString &sysRoot)
{
    // "Video/Source" splits into Video and Source. The class must contain the media part and
    // Source, and must not contain Sink, so "Audio/Source/Sink" is rejected.
    const QStringList classes = facts.deviceClass.split(QLatin1Char('/'));
    const QString media =
        type == MediaType::video ? QStringLiteral("Video") : QStringLiteral("Audio");
    if (!classes.contains(media) || !classes.contains(QLatin1String("Source")) ||
        classes.contains(QLatin1String("Sink")))
        return notListed(QStringLiteral("device class ") + facts.deviceClass);
    return type == MediaType::video ? identifyCamera(facts, sysRoot) : identifyMicrophone(facts);
}

// The first pass keeps, for each ID, the entry with the highest preference; on a tie the earlier
// entry stays. For IDs [A (pref 1), B (pref 0), A (pref 2)] the result is [2, 1]: A keeps its
// first place but is represented by entry 2.
QList<int> listingOrder(const QList<DeviceIdentity> &identities)
{
    // For every unique ID: where it first appears and which entry is kept.
    QHash<QString, int> chosen;
    // Keeps IDs in order of first appearance, since iterating the QHash would not preserve it.
    QList<QString> firstSeen;
    for (int i = 0; i < identities.size(); ++i) {
        const DeviceIdentity &identity = identities.at(i);
        if (!identity.listed)
            continue;
        auto it = chosen.find(identity.uniqueID);
        if (it == chosen.end()) {
            chosen.insert(identity.uniqueID, i);
            firstSeen.append(identity.uniqueID);
        } else if (identity.preference > identities.at(*it).preference) {
            *it = i;
        }
    }
    QList<int> inputs;
    QList<int> monitors;
    for (const QString &id : firstSeen) {
        const int index = chosen.value(id);
        (identities.at(index).monitor ? monitors : inputs).append(index);
    }
    return inputs + monitors;
}

GstListedDevice::GstListedDevice(GstDevicePtr device, MediaType type, DeviceIdentity identity,
                                 QString provider)
    : m_device(std::move(device)), m_type(type), m_identity(std::move(identity)),
      m_provider(std::move(provider))
{}

// Makes the source from the device and takes ownership of it. It then adjusts PipeWire cameras and
// V4L2 nodes, and fails when no element can be made or the camera is no longer connected.
Result<GstElementPtr> GstListedDevice::createElement() const
{
    GstElement *raw = gst_device_create_element(m_device.get(), nullptr);
    if (!raw)
        return CaptureFailure{QStringLiteral("No source element can be made for ") +
                              m_identity.name + '.'};
    // gst_object_ref_sink turns the new element's floating reference into one the GstElementPtr
    // owns.
    GstElementPtr element(GST_ELEMENT(gst_object_ref_sink(raw)));

    if (m_provider == pipewireProvider && m_type == MediaType::video &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "stream-properties")) {
        // The session manager links a consumer to its camera only when both
        // have the same media type, and pipewiresrc's own stream has none.
        GstStructure *properties = gst_structure_new(
            "props", "media.type", G_TYPE_STRING, "Video", "media.category", G_TYPE_STRING,
            "Capture", "media.role", G_TYPE_STRING, "Camera", nullptr);
        g_object_set(element.get(), "stream-properties", properties, nullptr);
        // g_object_set copies a boxed structure into the property, so the local one is freed here.
        gst_structure_free(properties);
    }

    // Only devices whose ID begins with "v4l2:" are looked up again, and only when the element has
    // a "device" property to set.
    if (m_provider == v4l2Provider && m_identity.uniqueID.startsWith(QLatin1String("v4l2:")) &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "device")) {
        // The node number may have changed since the listing (the camera was
        // unplugged and plugged in again, and another camera may now have the
        // old number): open the node that is this camera now.
        if (QDir(QStringLiteral("/sys/class/video4linux")).exists()) {
            // An empty path is reported as the camera not being connected, rather than opening
            // whatever node now has the old number.
            const QString current = v4l2DevicePathFor(m_identity.uniqueID);
            if (current.isEmpty())
                return CaptureFailure{m_identity.name + QStringLiteral(" is not connected.")};
            // Without /sys/class/video4linux, the node the device reported at listing time is
            // kept.
            g_object_set(element.get(), "device", current.toUtf8().constData(), nullptr);
        }
    }
    return element;
}

// Never returns null caps: when the device reports none, the result is empty caps.
GstCapsPtr GstListedDevice::capabilities() const
{
    GstCaps *caps = gst_device_get_caps(m_device.get());
    return GstCapsPtr(caps ? caps : gst_caps_new_empty());
}

QList<CaptureDevicePtr> listGstDevices(MediaType type)
{
    // Asks the monitor which providers offer the class and probes each on its own. It then drops
    // providers that others hide, identifies every device, and builds the result in listingOrder's
    // order.
    ensureGstreamer();
    const char *deviceClass = type == MediaType::video ? "Video/Source" : "Audio/Source";

    GstHandle<GstDeviceMonitor> monitor(gst_device_monitor_new());
    // A false return means no installed provider offers this class, so the list is empty.
    if (!gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr)) {
        qCInfo(lcDiscovery) << "No GStreamer device provider offers" << deviceClass;
        return {};
    }

    // Each provider the monitor chose, probed on its own, so that every
    // device is known with the provider that reported it.
    std::vector<ProviderDevices> found;
    QSet<QString> hidden;
    for (const QString &name : stringList(gst_device_monitor_get_providers(monitor.get()))) {
        GstHandle<GstDeviceProvider> provider(
            gst_device_provider_factory_get_by_name(name.toUtf8().constData()));
        if (!provider) {
            qCInfo(lcDiscovery) << "Device provider" << name << "cannot be loaded";
            continue;
        }
        ProviderDevices entry{name, {}};
        GList *list = gst_device_provider_get_devices(provider.get());
        for (GList *item = list; item; item = item->next) {
            // After each device is wrapped, g_list_free releases only the list cells. A device of
            // another class is released when its wrapper goes out of scope.
            GstDevicePtr device(GST_DEVICE(item->data)); // takes the list's reference
            if (gst_device_has_classes(device.get(), deviceClass))
                entry.devices.push_back(std::move(device));
        }
        g_list_free(list);
        logProviderReport(name, deviceClass, qsizetype(entry.devices.size()));
        // Known only after probing (PipeWire says so once connected).
        for (const QString &other :
             stringList(gst_device_provider_get_hidden_providers(provider.get())))
            hidden.insert(other);
        found.push_back(std::move(entry));
    }
    // Providers hide others whose devices they also list. V4L2 and PulseAudio
    // stay: their devices are merged with PipeWire's twins by unique ID below,
    // preferring the direct path.
    hidden.remove(v4l2Provider);
    hidden.remove(pulseProvider);

    // Identities and devices are appended in step, unlisted devices included, so an index from
    // listingOrder addresses both.
    QList<DeviceIdentity> identities;
    std::vector<std::pair<GstDevicePtr, QString>> devices;
    for (ProviderDevices &entry : found) {
        if (hidden.contains(entry.provider)) {
            qCDebug(lcDiscovery) << entry.provider << "is hidden by another provider";
            continue;
        }
        for (GstDevicePtr &device : entry.devices) {
            const DeviceFacts facts = factsOf(device.get(), entry.provider);
            DeviceIdentity identity = identifyDevice(facts, type);
            if (!identity.listed)
                qCInfo(lcDiscovery).noquote()
                    << "Not listed:" << facts.displayName << "-" << identity.reason;
            identities.append(std::move(identity));
            devices.emplace_back(std::move(device), entry.provider);
        }
    }

    QList<CaptureDevicePtr> result;
    for (const int index : listingOrder(identities)) {
        // Moving out is fine because listingOrder gives each index at most once.
        auto &[device, provider] = devices[index];
        qCDebug(lcDiscovery).noquote() << "Found" << identities.at(index).name << "as"
                                       << identities.at(index).uniqueID << "via" << provider;
        result.append(std::make_shared<GstListedDevice>(std::move(device), type,
                                                        identities.at(index), provider));
    }
    return result;
}

} // namespace orvendel
