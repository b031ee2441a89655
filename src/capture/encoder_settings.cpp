/*
 * Chooses and builds the H.264 encoder of a recording. The machine's encoder is probed once: the
 * first installed hardware factory that encodes a test frame, else x264enc. Settings (preset,
 * bitrate, key interval, threads) follow the picture's pixel rate and the load that all recorders
 * share. They become element properties, either set on a new element or written as launch text. A
 * process-wide registry, read and written under its mutex, sums the pixel rates of running
 * sessions; current() takes a snapshot of it, with any measured throughput, as the load that
 * chooseEncoderSettings takes.
 */
#include "capture/encoder_settings.h"

#include "capture/encoder_throughput.h"
#include "media/gst_bus_observer.h"
#include "platform/logging.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace orvendel {

namespace {

using Property = QPair<QByteArray, QByteArray>;

bool hasProperty(GstElement *element, const char *name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// The properties that carry settings, in the form gst-launch-1.0 takes them.
// Hardware encoders name their controls differently; only those an element
// really has are set.
QList<Property> encoderProperties(const EncoderSettings &settings, GstElement *element)
{
    QList<Property> list;
    const auto add = [&](const char *name, const QByteArray &value) {
        // With no element every property is listed. With an element, only those its class really
        // has are listed, so a property one encoder lacks is never set on it.
        if (!element || hasProperty(element, name))
            list.append({QByteArray(name), value});
    };
    if (settings.factory == QLatin1String("x264enc")) {
        add("speed-preset", settings.speedPreset.toLatin1());
        if (settings.zeroLatency)
            add("tune", "zerolatency");
        add("threads", QByteArray::number(settings.threads));
        add("bitrate", QByteArray::number(settings.bitrateKbps));
        add("key-int-max", QByteArray::number(settings.keyIntMax));
        return list;
    }
    if (settings.factory == QLatin1String("v4l2h264enc")) {
        // This encoder takes its bitrate in bits per second inside one structure: 8000 kbps gives
        // video_bitrate=8000000.
        add("extra-controls",
            "controls,video_bitrate=" + QByteArray::number(qint64(settings.bitrateKbps) * 1000) +
                ",h264_i_frame_period=" + QByteArray::number(settings.keyIntMax));
        return list;
    }
    add("bitrate", QByteArray::number(settings.bitrateKbps));
    // The key interval goes to the first of three property names the element has; with no element
    // it is key-int-max.
    if (!element || hasProperty(element, "key-int-max"))
        add("key-int-max", QByteArray::number(settings.keyIntMax));
    else if (hasProperty(element, "gop-size"))
        add("gop-size", QByteArray::number(settings.keyIntMax));
    else if (hasProperty(element, "keyframe-period"))
        add("keyframe-period", QByteArray::number(settings.keyIntMax));
    return list;
}

// Encodes two small frames with factory; true when they come out.
bool encodesAFrame(const char *factory)
{
    // Two buffers let the test pipeline end by itself; five seconds is the limit given to
    // launchToEnd.
    const QByteArray description =
        QByteArrayLiteral("videotestsrc num-buffers=2 ! video/x-raw, width=640, height=480, "
                          "framerate=30/1 ! videoconvert ! ") +
        factory + " ! fakesink";
    return launchToEnd(description, std::chrono::seconds(5));
}

// Shared by every recorder; each access holds mutex.
struct Registry
{
    std::mutex mutex;
    double pixelRate = 0;
    int sessions = 0;
    double otherLoad = 0;
};

// Before any measurement: x264's presets roughly double in cost per step;
// these thresholds keep a core below about half its capacity at the preset
// chosen, which leaves room for capture, previews and the other encoders.
QString guessedPreset(double pixelsPerCore)
{
    if (pixelsPerCore > 40e6)
        return QStringLiteral("ultrafast");
    if (pixelsPerCore > 15e6)
        return QStringLiteral("superfast");
    return QStringLiteral("veryfast");
}

// The measured preset that fits encoders pictures of size sharing
// pixelRate, beside the other load.
QString measuredPreset(const CapacityMeasurement &measured, QSize size, double pixelRate,
                       int encoders)
{
    // Each encoder's share in pictures per second: two 1920x1080 views sharing 124,416,000
    // pixels/s give 30 each.
    const double pictureRate = pixelRate / encoders / (double(size.width()) * size.height());
    const QList<CapacityView> views(encoders, CapacityView{QString(), size, pictureRate});
    return estimateCapacity(views, measured).preset;
}

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

EncoderSettings chooseEncoderSettings(const QString &factory, bool hardware, QSize size, double fps,
                                      const EncoderLoad &load)
{
    EncoderSettings settings;
    settings.factory = factory;
    settings.hardware = hardware;
    // An unknown or zero rate is taken as 30 fps.
    if (fps <= 0)
        fps = 30;
    const double pixelRate = double(size.width()) * double(size.height()) * fps;
    const int cores = std::max(1, load.cores);
    const int encoders = std::max(1, load.encoders);
    // The larger of the total and this picture's rate, since the total may not count this
    // recording yet. Alone on 4 cores, 1920x1080 at 30 fps gives 15.55e6 per core, which is
    // superfast.
    const double perCore = std::max(load.totalPixelRate, pixelRate) / cores;

    // Measured presets apply only to software encoding with a non-empty software table and a valid
    // size. An empty answer falls back to the guess below.
    const bool measured = !hardware && load.measured && !load.measured->table.hardware &&
                          !load.measured->table.isEmpty() && size.isValid();
    if (measured)
        settings.speedPreset = measuredPreset(*load.measured, size,
                                              std::max(load.totalPixelRate, pixelRate), encoders);
    if (settings.speedPreset.isEmpty())
        settings.speedPreset = guessedPreset(perCore);
    // Faster presets compress less: more bits keep the pictures as good.
    double bitsPerPixel = 0.11;
    if (settings.speedPreset == QLatin1String("ultrafast"))
        bitsPerPixel = 0.16;
    else if (settings.speedPreset == QLatin1String("superfast"))
        bitsPerPixel = 0.13;
    // Hardware encoders get one rate whatever the preset says.
    if (hardware)
        bitsPerPixel = 0.14;
    // Zero-latency tuning: no lookahead queue, so memory stays small and a
    // crash loses only what the muxer has not indexed yet.
    settings.zeroLatency = true;
    settings.threads = encoderThreads(cores, encoders);
    // 1920x1080 at 30 fps with superfast: 62,208,000 × 0.13 / 1000 = 8087 kbps, rounded to 8100.
    // The key interval is 60 frames, two seconds.
    const double kbps = std::clamp(pixelRate * bitsPerPixel / 1000.0, 1000.0, 80000.0);
    settings.bitrateKbps = int(std::lround(kbps / 100.0) * 100);
    settings.keyIntMax = std::max(1, int(std::lround(fps * 2)));
    return settings;
}

H264Encoder h264Encoder()
{
    static H264Encoder chosen;
    static std::once_flag once;
    // Concurrent callers wait for the one probe and all return its result; factories not installed
    // are skipped untested.
    std::call_once(once, [] {
        ensureGstreamer();
        static const char *const hardwareFactories[] = {"vah264enc", "vaapih264enc", "nvh264enc",
                                                        "v4l2h264enc"};
        QStringList tried;
        for (const char *factory : hardwareFactories) {
            GstHandle<GstElementFactory> found(gst_element_factory_find(factory));
            if (!found)
                continue;
            tried << QString::fromLatin1(factory);
            if (encodesAFrame(factory)) {
                chosen = {QString::fromLatin1(factory), true};
                qCInfo(lcCapture).noquote() << "H.264 encoder:" << chosen.factory << "(hardware)";
                return;
            }
        }
        chosen = {QStringLiteral("x264enc"), false};
        qCInfo(lcCapture).noquote()
            << "H.264 encoder: x264enc (software);"
            << (tried.isEmpty() ? QStringLiteral("no hardware encoder installed")
                                : QStringLiteral("hardware encoders that failed a test frame: ") +
                                      tried.join(QStringLiteral(", ")));
    });
    return chosen;
}

GstElementPtr makeH264Encoder(const EncoderSettings &settings)
{
    // The property values are parsed from text, as gst-launch-1.0 does.
    GstElement *raw = gst_element_factory_make(settings.factory.toLatin1().constData(), nullptr);
    if (!raw)
        return nullptr;
    // ref_sink takes over the new element's floating reference, so element owns it.
    GstElementPtr element(GST_ELEMENT(gst_object_ref_sink(raw)));
    for (const Property &p : encoderProperties(settings, element.get()))
        gst_util_set_object_arg(G_OBJECT(element.get()), p.first.constData(), p.second.constData());
    return element;
}

QString encoderLaunchProperties(const EncoderSettings &settings)
{
    // An element is built only to learn which properties it has. If it cannot be made, every
    // property of the settings is listed.
    GstElementPtr element = makeH264Encoder(settings);
    QStringList parts;
    for (const Property &p : encoderProperties(settings, element.get()))
        parts << QString::fromLatin1(p.first + '=' + p.second);
    return parts.join(QLatin1Char(' '));
}

namespace EncoderLoadRegistry {

void add(double pixelRate)
{
    std::lock_guard lock(registry().mutex);
    registry().pixelRate += pixelRate;
    ++registry().sessions;
}

void remove(double pixelRate)
{
    std::lock_guard lock(registry().mutex);
    // Both values stop at zero, so a remove with no matching add cannot drive them negative.
    registry().pixelRate = std::max(0.0, registry().pixelRate - pixelRate);
    registry().sessions = std::max(0, registry().sessions - 1);
}

void setOtherLoad(double share)
{
    std::lock_guard lock(registry().mutex);
    // The share of other load is kept within [0, 1].
    registry().otherLoad = std::clamp(share, 0.0, 1.0);
}

EncoderLoad current()
{
    // Read from the cache file the first time: outside the lock.
    std::optional<EncoderThroughputTable> table = knownMachineThroughput();
    std::lock_guard lock(registry().mutex);
    EncoderLoad load;
    load.totalPixelRate = registry().pixelRate;
    // Always at least one encoder and one core, so the divisions in chooseEncoderSettings stay
    // defined when no session runs.
    load.encoders = std::max(1, registry().sessions);
    load.cores = std::max(1, QThread::idealThreadCount());
    if (table)
        load.measured = CapacityMeasurement{std::move(*table), registry().otherLoad};
    return load;
}

} // namespace EncoderLoadRegistry

} // namespace orvendel
