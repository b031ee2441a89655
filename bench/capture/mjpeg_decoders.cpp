// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG decoders on the same 1080p30 MJPEG stream, as a webcam sends it
// (4:2:2 pictures of a moving test pattern with sensor-like noise, made
// once with jpegenc): each decodes the whole clip, as fast as it can, in a
// bare gst-launch-1.0 pipeline, and the CPU it uses per second of video is
// compared with the same pipeline without a decoder (the reference: file
// reading, demuxing, parsing) and with jpegdec. Then the decoder the
// recorder chooses (jpeg_decoder.h) decodes the clip inside this process,
// against its own gst-launch-1.0 run.
//
//   bench_capture --mjpeg [seconds]     (default 10 s of video; 3 runs each, the least CPU kept)
#include "mjpeg_decoders.h"

#include "capture/jpeg_decoder.h"
#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

// Declared here so that posix_spawnp can hand gst-launch-1.0 this process's own environment.
extern char **environ;

namespace {

using namespace orvendel;

// Each measurement repeats this many times and keeps the least CPU. Any failed run makes the whole
// measurement fail.
constexpr int runs = 3;

// Converts a timeval to seconds. For example, 2 s and 500000 µs give 2.5.
double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds (user + system) gst-launch-1.0 used for this pipeline; none
// when it failed.
std::optional<double> launchCpu(const QString &pipeline)
{
    // The pipeline is split on spaces. So no single word of it, including the clip's path, may
    // itself contain a space.
    QStringList words = QStringList{QStringLiteral("gst-launch-1.0"), QStringLiteral("-q")} +
                        pipeline.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The QByteArrays must outlive the spawn, because argv holds pointers into their data.
    std::vector<QByteArray> bytes;
    for (const QString &word : words)
        bytes.push_back(word.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // exec-style argument lists must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    // wait4 collects the rusage of this one child, so the CPU counted is gst-launch-1.0's across
    // all its threads. A signal or a nonzero exit counts as failure.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<double> leastLaunchCpu(const QString &pipeline)
{
    std::optional<double> least;
    for (int i = 0; i < runs; ++i) {
        const auto cpu = launchCpu(pipeline);
        if (!cpu)
            return std::nullopt;
        // Keeps the minimum over the runs. For example, runs of 2.1, 1.9 and 2.0 CPU s keep 1.9.
        least = least ? std::min(*least, *cpu) : *cpu;
    }
    return least;
}

// Covers every thread of this process, GStreamer's streaming threads included, so a before/after
// difference counts the in-process pipeline's work.
double selfCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The clip decoded in this process by the recorder's own choice of decoder.
std::optional<double> ourCpu(const QString &clip)
{
    std::optional<double> least;
    for (int i = 0; i < runs; ++i) {
        GError *raw = nullptr;
        // jpegparse is named so that the recorder's decoder, which is made by makeJpegDecoder
        // rather than by name, can be linked after it.
        GstElement *parsed = gst_parse_launch(
            QStringLiteral("filesrc location=%1 ! matroskademux ! jpegparse name=parse")
                .arg(clip)
                .toUtf8()
                .constData(),
            &raw);
        // gst_parse_launch may return a pipeline together with an error. Either one is treated as
        // failure, and the wrapper frees the error on every path.
        GErrorPtr error(raw);
        if (!parsed || error)
            return std::nullopt;
        // Sinks the floating reference, so that the handle owns the pipeline.
        GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
        GstElementPtr parse(gst_bin_get_by_name(GST_BIN(pipeline.get()), "parse"));
        GstElementPtr decoder = makeJpegDecoder();
        GstElementPtr sink = makeElement("fakesink");
        if (!decoder || !sink)
            return std::nullopt;
        // Without sync=false the sink would pace pictures to the clock. This matches the fakesink
        // sync=false of the launched pipelines, so both decode as fast as they can.
        g_object_set(sink.get(), "sync", FALSE, nullptr);
        if (!addToBin(GST_BIN(pipeline.get()), {decoder.get(), sink.get()}) ||
            !linkChain({parse.get(), decoder.get(), sink.get()}))
            return std::nullopt;
        // Only runToEnd is timed: parsing, element making and linking are left out of the figure.
        const double before = selfCpu();
        if (!runToEnd(pipeline.get(), std::chrono::minutes(5)))
            return std::nullopt;
        const double used = selfCpu() - before;
        least = least ? std::min(*least, used) : used;
    }
    return least;
}

// What the decoder hands on: its format and colour description, from the
// clip's first picture.
QString decodedCaps(const QString &clip, const QString &factory)
{
    GError *raw = nullptr;
    GstElement *parsed = gst_parse_launch(
        QStringLiteral("filesrc location=%1 ! matroskademux ! jpegparse ! %2 ! fakesink name=sink")
            .arg(clip, factory)
            .toUtf8()
            .constData(),
        &raw);
    GErrorPtr error(raw);
    if (!parsed || error)
        return QStringLiteral("?");
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
    // Prerolling to PAUSED pushes the first picture to the sink, which negotiates caps. The wait
    // is capped at 10 s; if no caps arrive, the text stays "?".
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND);
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    GstPadPtr pad(gst_element_get_static_pad(sink.get(), "sink"));
    GstCapsPtr caps(gst_pad_get_current_caps(pad.get()));
    QString text = QStringLiteral("?");
    if (caps && !gst_caps_is_empty(caps.get())) {
        const GstStructure *s = gst_caps_get_structure(caps.get(), 0);
        const char *format = gst_structure_get_string(s, "format");
        const char *colorimetry = gst_structure_get_string(s, "colorimetry");
        // A missing format shows as "?" and a missing colorimetry as "-", so the table column
        // always has two words.
        text = QStringLiteral("%1 %2").arg(QString::fromUtf8(format ? format : "?"),
                                           QString::fromUtf8(colorimetry ? colorimetry : "-"));
    }
    // The pipeline goes back to NULL before its handles release it.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return text;
}

} // namespace

int runMjpegDecoders(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // argv[1] is the --mjpeg switch, so the length comes from argv[2]. Anything that atoi reads as
    // 0 or less becomes 1.
    const int videoSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    ensureGstreamer();
    // The folder, and the clip in it, is deleted when this function returns.
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("webcam.mkv"));

    // Sensor noise over a moving pattern, so the pictures carry what a
    // camera's do; a flat test pattern compresses (and decodes) far too easily.
    std::printf("bench_capture --mjpeg: %d s of 1080p30 MJPEG (4:2:2), %d runs per decoder, the "
                "least CPU kept\nmaking the clip...\n",
                videoSeconds, runs);
    std::fflush(stdout);
    // Snow is blended at alpha 0.04 over moving SMPTE bars through the compositor. Converting to
    // Y42B, planar 4:2:2, makes jpegenc write 4:2:2 pictures. The buffer count is seconds × 30, so
    // 10 s gives 300.
    const QString make =
        QStringLiteral(
            "videotestsrc num-buffers=%1 pattern=smpte horizontal-speed=4 ! "
            "video/x-raw,format=AYUV,width=1920,height=1080,framerate=30/1 ! compositor name=mix "
            "sink_1::alpha=0.04 ! video/x-raw,format=AYUV ! videoconvert ! video/x-raw,format=Y42B "
            "! "
            "timeoverlay ! jpegenc quality=85 ! matroskamux ! filesink location=%2 "
            "videotestsrc num-buffers=%1 pattern=snow ! "
            "video/x-raw,format=AYUV,width=1920,height=1080,framerate=30/1 ! mix.")
            .arg(videoSeconds * 30)
            .arg(clip);
    // The clip is made through launchCpu only for its success check; its CPU figure is ignored.
    if (!launchCpu(make)) {
        std::fprintf(stderr, "The clip could not be made.\n");
        return 1;
    }
    // Bytes × 8 / 1e6 / seconds. For example, 25,000,000 bytes over 10 s give 20.0 Mbit/s.
    std::printf("clip: %.1f Mbit/s\n\n", QFileInfo(clip).size() * 8.0 / 1e6 / videoSeconds);

    const QString head =
        QStringLiteral("filesrc location=%1 ! matroskademux ! jpegparse").arg(clip);
    // The same head without a decoder gives the cost every decoder row includes. Later figures
    // subtract it.
    const auto reference = leastLaunchCpu(head + QStringLiteral(" ! fakesink sync=false"));
    if (!reference) {
        std::fprintf(stderr, "The reference pipeline failed.\n");
        return 1;
    }
    std::printf("reference (read, demux, parse; no decoding): %.3f CPU s per s of video\n\n",
                *reference / videoSeconds);
    std::printf("%-14s %-9s %14s %16s %12s  %s\n", "decoder", "kind", "CPU s / s video",
                "decoding alone", "vs jpegdec", "pictures out (format, colorimetry)");

    QStringList candidates = {QStringLiteral("jpegdec"), QStringLiteral("avdec_mjpeg")};
    // The hardware decoders are appended after jpegdec and avdec_mjpeg. Any not installed are
    // collected and listed after the table.
    candidates += hardwareJpegDecoders();
    std::optional<double> jpegdecAlone;
    QStringList absent;
    for (const QString &factory : candidates) {
        if (!elementAvailable(factory.toLatin1().constData())) {
            absent << factory;
            continue;
        }
        const auto cpu = leastLaunchCpu(head + QStringLiteral(" ! ") + factory +
                                        QStringLiteral(" ! fakesink sync=false"));
        // Only decides the "kind" column.
        const bool hardware = hardwareJpegDecoders().contains(factory);
        if (!cpu) {
            std::printf("%-14s %-9s %14s\n", qPrintable(factory),
                        hardware ? "hardware" : "software", "failed");
            continue;
        }
        // A decoder's own cost is the full run minus the reference. It is clamped at zero because
        // run-to-run noise can push the difference below it.
        const double alone = std::max(0.0, *cpu - *reference);
        // jpegdec comes first among the candidates, so its figure is set before later rows print
        // their ratio. Its own row shows 1.00. If jpegdec failed or is absent, or its figure is
        // zero, every ratio shows "-".
        if (factory == QLatin1String("jpegdec"))
            jpegdecAlone = alone;
        std::printf("%-14s %-9s %14.3f %16.3f %12s  %s\n", qPrintable(factory),
                    hardware ? "hardware" : "software", *cpu / videoSeconds, alone / videoSeconds,
                    jpegdecAlone && *jpegdecAlone > 0
                        ? qPrintable(QString::number(alone / *jpegdecAlone, 'f', 2))
                        : "-",
                    qPrintable(decodedCaps(clip, factory)));
    }
    if (!absent.isEmpty())
        std::printf("not installed: %s\n", qPrintable(absent.join(QStringLiteral(", "))));

    // The recorder's choice is measured twice, bare and in-process, with the same least-of-runs
    // rule. For example, 1.02 CPU s in-process against 1.00 bare gives a ratio of 1.020, inside
    // the 1.05 target.
    const QString chosen = jpegDecoderFactory();
    const auto launched = leastLaunchCpu(head + QStringLiteral(" ! ") + chosen +
                                         QStringLiteral(" ! fakesink sync=false"));
    const auto ours = ourCpu(clip);
    std::printf("\nthe recorder's choice: %s\n", qPrintable(chosen));
    if (ours && launched && *launched > 0)
        std::printf("in this process %.3f CPU s per s of video, bare gst-launch-1.0 %.3f: ratio "
                    "%.3f (target <= 1.05)\n",
                    *ours / videoSeconds, *launched / videoSeconds, *ours / *launched);
    else
        std::printf("the in-process run failed\n");
    // Returns 0 even when the in-process comparison failed; only clip making and the reference end
    // the run with 1.
    return 0;
}
