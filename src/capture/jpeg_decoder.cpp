// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/jpeg_decoder.h"

#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"
#include "platform/logging.h"

#include <chrono>
#include <mutex>

namespace orvendel {

namespace {

// Decodes two small 4:2:2 JPEG pictures, as a webcam sends them.
bool decodesAPicture(const QString &factory)
{
    // Two 640x480 frames in Y42B (4:2:2) go through jpegenc and jpegparse, then through the
    // decoder under test, and are thrown away.
    const QByteArray description =
        QByteArrayLiteral("videotestsrc num-buffers=2 ! video/x-raw, format=Y42B, width=640, "
                          "height=480, framerate=30/1 ! jpegenc ! jpegparse ! ") +
        factory.toLatin1() + " ! fakesink";
    return launchToEnd(description, std::chrono::seconds(5));
}

} // namespace

QStringList hardwareJpegDecoders()
{
    // Order of preference: the first one installed that passes the test picture wins.
    return {QStringLiteral("vajpegdec"), QStringLiteral("vaapijpegdec"),
            QStringLiteral("nvjpegdec"), QStringLiteral("v4l2jpegdec")};
}

QString softwareJpegDecoder()
{
    return QStringLiteral("jpegdec");
}

QString chooseJpegDecoder(const std::function<bool(const QString &)> &installed,
                          const std::function<bool(const QString &)> &works)
{
    for (const QString &factory : hardwareJpegDecoders()) {
        // The && short-circuit means the test pipeline runs only for factories that are installed.
        if (installed(factory) && works(factory))
            return factory;
    }
    // The software decoder is returned without checking that it is installed.
    return softwareJpegDecoder();
}

QString jpegDecoderFactory()
{
    static QString chosen;
    static std::once_flag once;
    // The choice, with its test pipelines, is made once per process. Concurrent first callers wait
    // for it, and every later call returns the same name.
    std::call_once(once, [] {
        ensureGstreamer();
        // Collects the installed hardware decoders that failed the test picture; it is used only
        // for the log line.
        QStringList failed;
        chosen = chooseJpegDecoder(
            [](const QString &factory) { return elementAvailable(factory.toLatin1().constData()); },
            [&failed](const QString &factory) {
                const bool works = decodesAPicture(factory);
                if (!works)
                    failed << factory;
                return works;
            });
        // For example, if vajpegdec and nvjpegdec are installed and both fail, the line reads
        // "JPEG decoder: jpegdec (software; hardware decoders that failed a test picture:
        // vajpegdec, nvjpegdec)". If none is installed, it says no hardware decoder is installed.
        qCInfo(lcCapture).noquote()
            << "JPEG decoder:" << chosen
            << (chosen == softwareJpegDecoder()
                    ? (failed.isEmpty()
                           ? QStringLiteral("(software; no hardware decoder installed)")
                           : QStringLiteral("(software; hardware decoders that failed "
                                            "a test picture: ") +
                                 failed.join(QStringLiteral(", ")) + QLatin1Char(')'))
                    : QStringLiteral("(hardware)"));
    });
    return chosen;
}

GstElementPtr makeJpegDecoder(const char *name)
{
    // Every decoder made here uses the one factory chosen for the process.
    return makeElement(jpegDecoderFactory().toLatin1().constData(), name);
}

} // namespace orvendel
