// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "encoding/encoder_settings.h"

#include "format/take_format.h"
#include "media/gst_bus_observer.h"
#include "platform/logging.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace orvendel {

namespace {

using Property = QPair<QByteArray, QByteArray>;

bool hasProperty(GstElement *element, const char *name)
{
    // Looks the name up in the element's GObject class, so it tells whether this element type
    // declares the property without reading it.
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// The properties that carry settings, in the form gst-launch-1.0 takes them.
// Hardware encoders name their controls differently; only those an element
// really has are set.
QList<Property> encoderProperties(const EncoderSettings &settings, GstElement *element)
{
    QList<Property> list;
    // With no element, every property listed for the factory is kept; encoderLaunchProperties ends
    // up here when the element cannot be made.
    const auto add = [&](const char *name, const QByteArray &value) {
        if (!element || hasProperty(element, name))
            list.append({QByteArray(name), value});
    };
    // x264enc takes each setting under its own property name; threads 0 is passed on unchanged.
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
        // This encoder takes the bitrate in bits per second inside one controls structure; 6000
        // kbps with a key interval of 60 gives
        // "controls,video_bitrate=6000000,h264_i_frame_period=60".
        add("extra-controls",
            "controls,video_bitrate=" + QByteArray::number(qint64(settings.bitrateKbps) * 1000) +
                ",h264_i_frame_period=" + QByteArray::number(settings.keyIntMax));
        return list;
    }
    // Other encoders: the key-frame distance goes to the first of key-int-max, gop-size or
    // keyframe-period the element has; without an element only key-int-max is listed.
    add("bitrate", QByteArray::number(settings.bitrateKbps));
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
    const QByteArray description =
        QByteArrayLiteral("videotestsrc num-buffers=2 ! video/x-raw, width=640, height=480, "
                          "framerate=30/1 ! videoconvert ! ") +
        factory + " ! fakesink";
    // launchToEnd gets five seconds for two 640 × 480 frames.
    return launchToEnd(description, std::chrono::seconds(5));
}

// What the probe found, once it ended.
struct Probe
{
    std::once_flag once;
    // Written with release order only after chosen is set, so a reader that sees true with acquire
    // order also sees the chosen encoder.
    std::atomic<bool> done = false;
    H264Encoder chosen;
};

Probe &probe()
{
    // Function-local static: built on first use, once, even when threads race.
    static Probe p;
    return p;
}

} // namespace

EncoderSettings encoderSettings(const H264Encoder &encoder, const QString &speedPreset, int threads,
                                QSize size, double fps)
{
    EncoderSettings settings;
    settings.factory = encoder.factory;
    settings.hardware = encoder.hardware;
    settings.speedPreset = speedPreset;
    // Zero-latency tuning: no lookahead queue, so memory stays small and a
    // crash loses only what the muxer has not indexed yet.
    settings.zeroLatency = true;
    settings.threads = threads;
    // Bitrate and key-frame distance come from the picture; the fields set here are carried over
    // unchanged.
    return encoderSettingsForPicture(settings, size, fps);
}

EncoderSettings encoderSettingsForPicture(const EncoderSettings &settings, QSize size, double fps)
{
    EncoderSettings fitted = settings;
    // A zero or negative fps falls back to take::frameRate, 30.
    if (fps <= 0)
        fps = take::frameRate;
    const double pixelRate = double(size.width()) * double(size.height()) * fps;
    // Faster presets compress less: more bits keep the pictures as good.
    double bitsPerPixel = 0.11;
    if (settings.speedPreset == QLatin1String("ultrafast"))
        bitsPerPixel = 0.16;
    else if (settings.speedPreset == QLatin1String("superfast"))
        bitsPerPixel = 0.13;
    if (settings.hardware)
        bitsPerPixel = 0.14;
    // Example: 1920 × 1080 at 30 fps is 62,208,000 pixels a second; at 0.11 that is 6842.88 kbps,
    // which rounds to 6800 below. The clamp keeps results between 1000 and 80000 kbps, and
    // hardware encoders get 0.14 whatever the preset.
    const double kbps = std::clamp(pixelRate * bitsPerPixel / 1000.0, 1000.0, 80000.0);
    fitted.bitrateKbps = int(std::lround(kbps / 100.0) * 100);
    // At 30 fps this is 60, one key frame every two seconds; an fps below 0.25 rounds to 0 and is
    // raised to 1.
    fitted.keyIntMax = std::max(1, int(std::lround(fps * 2)));
    return fitted;
}

H264Encoder h264Encoder()
{
    Probe &p = probe();
    // Every caller blocks here until the first caller's probe ends. Hardware factories are tried
    // in list order; the first that is installed and encodes the test frames wins.
    std::call_once(p.once, [&p] {
        H264Encoder &chosen = p.chosen;
        ensureGstreamer();
        static const char *const hardwareFactories[] = {"vah264enc", "vaapih264enc", "nvh264enc",
                                                        "v4l2h264enc"};
        QStringList tried;
        for (const char *factory : hardwareFactories) {
            GstHandle<GstElementFactory> found(gst_element_factory_find(factory));
            if (!found)
                continue;
            // Only installed factories count as tried, so the log tells "none installed" apart
            // from "installed but failed".
            tried << QString::fromLatin1(factory);
            if (encodesAFrame(factory)) {
                chosen = {QString::fromLatin1(factory), true};
                qCInfo(lcCapture).noquote() << "H.264 encoder:" << chosen.factory << "(hardware)";
                p.done.store(true, std::memory_order_release);
                return;
            }
        }
        chosen = softwareH264Encoder();
        qCInfo(lcCapture).noquote()
            << "H.264 encoder: x264enc (software);"
            << (tried.isEmpty() ? QStringLiteral("no hardware encoder installed")
                                : QStringLiteral("hardware encoders that failed a test frame: ") +
                                      tried.join(QStringLiteral(", ")));
        p.done.store(true, std::memory_order_release);
    });
    // chosen is no longer written once call_once returns, so this copy is stable.
    return p.chosen;
}

H264Encoder softwareH264Encoder()
{
    return {QStringLiteral("x264enc"), false};
}

std::optional<H264Encoder> probedH264Encoder()
{
    const Probe &p = probe();
    // Never blocks: nothing is returned before the probe has started or while it runs.
    if (!p.done.load(std::memory_order_acquire))
        return std::nullopt;
    return p.chosen;
}

GstElementPtr makeH264Encoder(const EncoderSettings &settings)
{
    GstElement *raw = gst_element_factory_make(settings.factory.toLatin1().constData(), nullptr);
    if (!raw)
        return nullptr;
    // gst_object_ref_sink takes over the floating reference, so element holds the single
    // reference.
    GstElementPtr element(GST_ELEMENT(gst_object_ref_sink(raw)));
    for (const Property &p : encoderProperties(settings, element.get()))
        gst_util_set_object_arg(G_OBJECT(element.get()), p.first.constData(), p.second.constData());
    return element;
}

QString encoderLaunchProperties(const EncoderSettings &settings)
{
    // Built only to learn which properties the element has; the result reads like "bitrate=6800
    // key-int-max=60".
    GstElementPtr element = makeH264Encoder(settings);
    QStringList parts;
    for (const Property &p : encoderProperties(settings, element.get()))
        parts << QString::fromLatin1(p.first + '=' + p.second);
    return parts.join(QLatin1Char(' '));
}

} // namespace orvendel
