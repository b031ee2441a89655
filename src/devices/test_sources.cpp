// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/test_sources.h"

#include "devices/described_camera.h"
#include "devices/gst_capture_device.h"
#include "devices/test_source_marks.h"

#include <QStringList>

namespace orvendel {

namespace {

Result<GstElementPtr> makeBin(const QString &description)
{
    ensureGstreamer();
    GError *raw = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &raw);
    GErrorPtr parseError(raw);
    if (!bin)
        return CaptureFailure{parseError ? QString::fromUtf8(parseError->message)
                                         : QStringLiteral("The test source could not be created.")};
    return GstElementPtr(GST_ELEMENT(gst_object_ref_sink(bin)));
}

// Each camera its own moving picture, so perspectives are told apart.
const char *const cameraPatterns[] = {
    "pattern=smpte horizontal-speed=4",
    "pattern=ball motion=wavy animation-mode=running-time",
    "pattern=checkers-8 horizontal-speed=3",
    "pattern=bar foreground-color=0xffa3101a horizontal-speed=6",
};

const char *const cameraSizes[] = {"width=(int)1280, height=(int)720",
                                   "width=(int)1920, height=(int)1080",
                                   "width=(int)3840, height=(int)2160"};

class TestCamera : public GstCaptureDevice
{
public:
    TestCamera(int number, TestCameraFormat format) : m_number(number), m_format(format) {}

    QString uniqueID() const override
    {
        return QStringLiteral("test:camera-") + QString::number(m_number);
    }
    QString localizedName() const override
    {
        return QStringLiteral("Test Camera ") + QString::number(m_number);
    }
    MediaType mediaType() const override { return MediaType::video; }

    Result<GstElementPtr> createElement() const override
    {
        const char *pattern = cameraPatterns[(m_number - 1) % 4];
        Result<GstElementPtr> made = [&]() -> Result<GstElementPtr> {
            if (m_format == TestCameraFormat::mjpeg)
                return makeOfferingSource(capabilities().get(), localizedName(), pattern);
            Result<GstElementPtr> bin = makeBin(
                QStringLiteral(
                    "videotestsrc name=pattern is-live=true %1 ! timeoverlay halignment=left "
                    "valignment=bottom font-desc=\"Sans 24\" text=\"%2\"")
                    .arg(QString::fromLatin1(pattern), localizedName()));
            if (bin) {
                GstElementPtr source(gst_bin_get_by_name(GST_BIN(bin.value().get()), "pattern"));
                testmarks::addPictureMarks(source.get());
            }
            return bin;
        }();
        if (made)
            gst_element_set_name(made.value().get(),
                                 uniqueID().toUtf8().replace(':', '-').constData());
        return made;
    }

    GstCapsPtr capabilities() const override
    {
        const bool mjpeg = m_format == TestCameraFormat::mjpeg;
        QStringList structures;
        for (const char *size : cameraSizes)
            structures << (mjpeg ? QStringLiteral("image/jpeg, ")
                                 : QStringLiteral("video/x-raw, ")) +
                              QString::fromLatin1(size) +
                              (mjpeg ? QStringLiteral(", pixel-aspect-ratio=(fraction)1/1")
                                     : QString()) +
                              QStringLiteral(", framerate=(fraction)30/1");
        return GstCapsPtr(gst_caps_from_string(structures.join(QStringLiteral("; ")).toUtf8()));
    }

private:
    int m_number;
    TestCameraFormat m_format;
};

class TestTone : public GstCaptureDevice
{
public:
    explicit TestTone(int number) : m_number(number) {}

    QString uniqueID() const override
    {
        return m_number == 1 ? QStringLiteral("test:tone")
                             : QStringLiteral("test:tone-") + QString::number(m_number);
    }
    QString localizedName() const override
    {
        return m_number == 1 ? QStringLiteral("Test Tone")
                             : QStringLiteral("Test Tone ") + QString::number(m_number);
    }
    MediaType mediaType() const override { return MediaType::audio; }

    Result<GstElementPtr> createElement() const override
    {
        // A description cannot end with a caps shorthand: the filter is named.
        Result<GstElementPtr> made = makeBin(
            QStringLiteral("audiotestsrc name=tone is-live=true wave=sine freq=440 volume=0.25 "
                           "! capsfilter caps=\"audio/x-raw, format=(string)F32LE, "
                           "layout=(string)interleaved, rate=48000, channels=2\""));
        if (made) {
            GstElementPtr tone(gst_bin_get_by_name(GST_BIN(made.value().get()), "tone"));
            testmarks::addSoundMarks(tone.get());
        }
        return made;
    }

    GstCapsPtr capabilities() const override
    {
        return GstCapsPtr(gst_caps_from_string("audio/x-raw, rate=(int)48000, channels=(int)2"));
    }

private:
    int m_number;
};

} // namespace

QList<CaptureDevicePtr> testCameras(TestCameraFormat format)
{
    QList<CaptureDevicePtr> list;
    for (int n = 1; n <= 4; ++n)
        list.append(std::make_shared<TestCamera>(n, format));
    return list;
}

QList<CaptureDevicePtr> testMicrophones()
{
    return {std::make_shared<TestTone>(1), std::make_shared<TestTone>(2)};
}

} // namespace orvendel
