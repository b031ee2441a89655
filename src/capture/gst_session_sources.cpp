// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_session_sources.h"

#include "capture/camera_format.h"
#include "capture/gst_pipeline_errors.h"
#include "capture/gst_pipeline_graph.h"
#include "capture/gst_session_failure.h"
#include "capture/jpeg_decoder.h"
#include "devices/pipewire_screen_source.h"
#include "devices/portal_screen_access.h"
#include "devices/screen_capture_path.h"
#include "devices/wayland_outputs.h"
#include "devices/x11_displays.h"
#include "encoding/encoder_settings.h"
#include "media/gst_element_maker.h"
#include "platform/logging.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

namespace orvendel {

namespace {

// How long a recorder's queue waits for the desktop portal. With a stored
// token it answers at once; without one (or with a token the user revoked)
// it shows its dialog, which the user may take a while to answer.
constexpr auto portalLimit = std::chrono::minutes(3);

struct PortalAnswer
{
    PortalScreenCastPtr cast;
    std::optional<ScreenCastRefusal> refusal;
};

// The screen cast for a display: the one the permission step got, or a new
// one (the portal asks nothing when the display's token is stored). Runs
// the main-thread part there and waits for it on the calling thread.
std::optional<PortalAnswer> portalScreenCast(const std::shared_ptr<PortalScreenAccess> &portal,
                                             quint32 displayID,
                                             std::function<void(PortalScreenCast &)> onMain)
{
    auto promise = std::make_shared<std::promise<PortalAnswer>>();
    std::future<PortalAnswer> future = promise->get_future();
    QMetaObject::invokeMethod(
        portal.get(),
        [portal, displayID, promise, onMain = std::move(onMain)] {
            if (PortalScreenCastPtr kept = portal->take(displayID)) {
                onMain(*kept);
                promise->set_value({std::move(kept), std::nullopt});
                return;
            }
            portal->open(displayID, [promise, onMain](PortalScreenCastPtr cast,
                                                      std::optional<ScreenCastRefusal> refusal,
                                                      const QString &) {
                if (cast)
                    onMain(*cast);
                promise->set_value({std::move(cast), refusal});
            });
        },
        Qt::QueuedConnection);
    if (future.wait_for(portalLimit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

QString describeOutput(const WaylandOutput &output)
{
    return output.name == output.connector
               ? output.name
               : output.name + QStringLiteral(" (") + output.connector + QLatin1Char(')');
}

} // namespace

GstSessionSources::GstSessionSources(int index, GstElementPtr pipeline, GstBusObserver &bus,
                                     std::shared_ptr<GstSessionFailure> failure,
                                     std::shared_ptr<PortalScreenAccess> portal)
    : m_index(index), m_pipeline(std::move(pipeline)), m_bus(bus), m_failure(std::move(failure)),
      m_portal(std::move(portal))
{
    m_bus.installFilter(this);
}

GstSessionSources::~GstSessionSources()
{
    m_bus.removeFilter(this);
}

bool GstSessionSources::processBusMessage(GstMessage *message)
{
    if (!m_opening || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return false;
    GstObject *source = GST_MESSAGE_SRC(message);
    GstObject *opening = GST_OBJECT(m_opening);
    if (source != opening && !gst_object_has_as_ancestor(source, opening))
        return false;
    const PlatformError error = platformErrorFromMessage(message); // logged
    if (!m_openError)
        m_openError = error;
    return true;
}

bool GstSessionSources::createPortalScreenInput(quint32 displayID)
{
    const QList<WaylandOutput> outputs = waylandOutputs();
    const auto output = std::find_if(outputs.cbegin(), outputs.cend(), [displayID](const auto &o) {
        return o.displayID == displayID;
    });
    if (output == outputs.cend() || !elementAvailable("pipewiresrc"))
        return false;

    // When the compositor or the user ends the stream, the session fails the
    // way it does when a display goes away.
    std::weak_ptr<GstSessionFailure> weak = m_failure;
    const int index = m_index;
    const auto answer =
        portalScreenCast(m_portal, displayID, [weak, index](PortalScreenCast &cast) {
            cast.setEndedHandler([weak, index] {
                auto failure = weak.lock();
                if (!failure || !failure->claim())
                    return;
                qCWarning(lcCapture)
                    << "Capture pipeline" << index << "lost its screen: the screen cast was ended";
                failure->tell(PlatformError::session(
                    PlatformError::Kind::sourceFailed,
                    QStringLiteral("Screen sharing was ended by the system.")));
            });
        });
    if (!answer) {
        qCWarning(lcCapture) << "Capture pipeline" << m_index
                             << "got no answer from the desktop portal in time";
        return false;
    }
    if (!answer->cast) {
        if (answer->refusal)
            m_screenFailure = screenAccessRefusedText(portalRefusal(*answer->refusal));
        return false;
    }

    // The user may pick another monitor in the dialog than the view's: the
    // take records what was shared, and its log says so.
    const ScreenCastStream &stream = answer->cast->stream();
    if (stream.position && *stream.position != output->position) {
        const auto picked =
            std::find_if(outputs.cbegin(), outputs.cend(), [&stream](const WaylandOutput &o) {
                return o.position == *stream.position;
            });
        m_screenNote =
            QStringLiteral("The system's screen sharing dialog picked %1 instead of %2; the "
                           "picked screen is recorded.")
                .arg(picked != outputs.cend() ? describeOutput(*picked)
                                              : QStringLiteral("another screen"),
                     describeOutput(*output));
        qCInfo(lcCapture).noquote() << "Capture pipeline" << m_index << ":" << *m_screenNote;
    }

    GstElementPtr source = makePipeWireScreenSource(*answer->cast, "screen");
    if (!source)
        return false;
    if (!addToBin(GST_BIN(m_pipeline.get()), {source.get()}))
        return false;
    m_picture = Picture::screen;
    m_pictureSource = std::move(source);
    m_screenCast = answer->cast;
    m_screenRect = QRect(output->position, output->pixelSize);
    return true;
}

bool GstSessionSources::createScreenInput(quint32 displayID)
{
    m_screenFailure.reset();
    m_screenNote.reset();
    if (m_portal)
        return createPortalScreenInput(displayID);
    std::optional<X11Display> display;
    for (const X11Display &d : x11Displays()) {
        if (d.displayID == displayID)
            display = d;
    }
    if (!display || display->geometry.isEmpty() || !elementAvailable("ximagesrc"))
        return false;
    GstElementPtr source = makeElement("ximagesrc", "screen");
    if (!source || !addToBin(GST_BIN(m_pipeline.get()), {source.get()}))
        return false;
    const QRect r = display->geometry;
    g_object_set(source.get(), "display-name", qgetenv("DISPLAY").constData(), "startx",
                 guint(r.x()), "starty", guint(r.y()), "endx", guint(r.x() + r.width() - 1), "endy",
                 guint(r.y() + r.height() - 1), "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    m_picture = Picture::screen;
    m_pictureSource = std::move(source);
    m_screenRect = r;
    return true;
}

void GstSessionSources::setScreenFrameRate(int fpsN, int fpsD)
{
    if (fpsN > 0 && fpsD > 0) {
        m_screenFpsN = fpsN;
        m_screenFpsD = fpsD;
    }
}

void GstSessionSources::setScreenCapturesCursor(bool capturesCursor)
{
    // X11 capture draws the pointer itself; through the portal the pointer
    // was asked for when the screen was chosen, and the source has no such
    // property.
    GstElement *source = m_pictureSource.get();
    if (m_picture == Picture::screen && source &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(source), "show-pointer"))
        g_object_set(source, "show-pointer", gboolean(capturesCursor), nullptr);
}

void GstSessionSources::setScreenScaleFactor(double factor)
{
    m_screenScale = factor > 0 ? factor : 1.0;
}

// Creates a device's element inside the pipeline and opens it (READY), so a
// device that is busy or not permitted is refused here, with its own text.
Result<GstSessionSources::OpenedDevice, PlatformError>
GstSessionSources::openDevice(const CaptureDevicePtr &device)
{
    auto capture = std::dynamic_pointer_cast<const GstCaptureDevice>(device);
    if (!capture)
        return PlatformError::session(PlatformError::Kind::sourceFailed,
                                      QStringLiteral("This device cannot be captured."));
    Result<GstElementPtr> made = capture->createElement();
    if (!made) {
        const QString &why = made.failure().message;
        return PlatformError::session(
            PlatformError::Kind::sourceFailed,
            why.isEmpty() ? QStringLiteral("This device cannot be opened.") : why);
    }
    GstElementPtr element = std::move(made.value());
    GstBin *bin = GST_BIN(m_pipeline.get());
    gst_bin_add(bin, element.get());
    if (gst_element_set_state(element.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // The device told why on the bus: its first error is the answer.
        m_opening = element.get();
        m_openError.reset();
        m_bus.drain();
        m_opening = nullptr;
        std::optional<PlatformError> error = std::exchange(m_openError, std::nullopt);
        gst_element_set_state(element.get(), GST_STATE_NULL);
        gst_bin_remove(bin, element.get());
        return error ? *error
                     : PlatformError::session(PlatformError::Kind::sourceFailed,
                                              QStringLiteral("This device cannot be opened."));
    }
    return OpenedDevice{std::move(element), std::move(capture)};
}

std::optional<PlatformError> GstSessionSources::createCameraInput(const CaptureDevicePtr &camera)
{
    Result<OpenedDevice, PlatformError> opened = openDevice(camera);
    if (!opened)
        return opened.failure();
    m_picture = Picture::camera;
    m_pictureSource = std::move(opened.value().element);
    m_camera = std::move(opened.value().device);
    return std::nullopt;
}

bool GstSessionSources::addPictureInput()
{
    if (!m_pictureSource || m_pictureAdded)
        return false;
    m_pictureAdded = true;
    return true;
}

bool GstSessionSources::canRecordAt(RecordingResolution preset) const
{
    switch (m_picture) {
    case Picture::none:
        return false;
    case Picture::screen:
        // A display is scaled to fit whatever size is asked for.
        return true;
    case Picture::camera:
        break;
    }
    if (preset == RecordingResolution::screenSize)
        return true;
    return cameraFormatFor(preset).format.has_value();
}

CameraFormatChoice GstSessionSources::cameraFormatFor(RecordingResolution preset) const
{
    if (m_picture != Picture::camera || !m_camera)
        return {};
    GstCapsPtr capabilities = m_camera->capabilities();
    return chooseCameraFormat(capabilities.get(), targetSize(preset));
}

std::optional<QString> GstSessionSources::presetRefusal(RecordingResolution preset,
                                                        const QString &label) const
{
    if (m_picture != Picture::camera || preset == RecordingResolution::screenSize)
        return std::nullopt;
    const CameraFormatChoice choice = cameraFormatFor(preset);
    if (choice.format)
        return std::nullopt;
    return cameraRefusalText(choice, targetSize(preset), label);
}

std::optional<CameraFormat> GstSessionSources::cameraFormat() const
{
    if (m_picture != Picture::camera || !m_preset)
        return std::nullopt;
    return cameraFormatFor(*m_preset).format;
}

bool GstSessionSources::setRecordingResolution(RecordingResolution preset)
{
    // What a source can deliver does not depend on the outputs here.
    if (!canRecordAt(preset))
        return false;
    m_preset = preset;
    return true;
}

std::optional<PlatformError>
GstSessionSources::createMicrophoneInput(const CaptureDevicePtr &microphone)
{
    Result<OpenedDevice, PlatformError> opened = openDevice(microphone);
    if (!opened)
        return opened.failure();
    m_microphoneSource = std::move(opened.value().element);
    return std::nullopt;
}

bool GstSessionSources::addMicrophoneInput()
{
    if (!m_microphoneSource || m_microphoneAdded || !elementAvailable("audioconvert") ||
        !elementAvailable("audioresample"))
        return false;
    m_microphoneAdded = true;
    return true;
}

void GstSessionSources::clear()
{
    m_picture = Picture::none;
    m_pictureSource.reset();
    // Ends the portal's session, and the system's "sharing" indicator with it.
    m_screenCast.reset();
    m_camera.reset();
    m_pictureAdded = false;
    m_microphoneSource.reset();
    m_microphoneAdded = false;
}

bool GstSessionSources::failBuild(const char *why) const
{
    qCWarning(lcCapture) << "Capture pipeline" << m_index << "cannot be built:" << why;
    return false;
}

namespace {

// videoconvertscale does both in one pass where it exists (GStreamer 1.22):
// the first and the last element, added to bin and linked.
std::optional<std::pair<GstElement *, GstElement *>> addConvertScale(GstBin *bin)
{
    if (elementAvailable("videoconvertscale")) {
        GstElementPtr both = makeElement("videoconvertscale");
        if (!both || !addToBin(bin, {both.get()}))
            return std::nullopt;
        return std::pair{both.get(), both.get()};
    }
    GstElementPtr convert = makeElement("videoconvert");
    GstElementPtr scale = makeElement("videoscale");
    if (!convert || !scale || !addToBin(bin, {convert.get(), scale.get()}) ||
        !linkChain({convert.get(), scale.get()}))
        return std::nullopt;
    return std::pair{convert.get(), scale.get()};
}

// The pictures every file is made of: I420, square pixels, and limited-range
// BT.709 whatever the source sends (JPEG cameras send full range, raw ones
// often BT.601), so that every file of a take looks the same in an editor.
QString pictureCaps(QSize size)
{
    return QStringLiteral("video/x-raw, format=(string)I420, width=(int)%1, height=(int)%2, "
                          "pixel-aspect-ratio=(fraction)1/1, colorimetry=(string)bt709")
        .arg(size.width())
        .arg(size.height());
}

} // namespace

// Camera, in the format chosen for the preset; faster rates thinned out
// before anything else touches the pictures, JPEG decoded, then converted
// and scaled to the file's size in one pass (bordered when the camera's
// shape differs: never stretched).
bool GstSessionSources::buildCameraPicture(PictureChain &chain)
{
    GstBin *bin = GST_BIN(m_pipeline.get());
    chain.size = targetSize(m_preset.value_or(RecordingResolution::hd720));
    GstCapsPtr capabilities = m_camera->capabilities();
    const CameraFormat format =
        chooseCameraFormat(capabilities.get(), chain.size).format.value_or(CameraFormat{});
    qCInfo(lcCapture).noquote() << "Capture pipeline" << m_index << ":"
                                << cameraFormatNote(format, chain.size);
    GstElementPtr caps = makeCapsFilter(cameraFormatCaps(format, chain.size), "camera-format");
    if (!caps || !addToBin(bin, {caps.get()}) || !linkChain({m_pictureSource.get(), caps.get()}))
        return failBuild("camera source");
    GstElement *last = caps.get();

    if (format.fasterThanFile()) {
        // Dropping pictures costs nothing here; after decoding and scaling
        // every one of them would cost its full share.
        GstElementPtr rate = makeElement("videorate", "camera-rate");
        GstElementPtr rateCaps = makeCapsFilter(
            QStringLiteral("%1, framerate=(fraction)%2/%3")
                .arg(format.jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw"))
                .arg(fileFpsN)
                .arg(fileFpsD),
            "camera-rate-format");
        if (!rate || !rateCaps || !addToBin(bin, {rate.get(), rateCaps.get()}) ||
            !linkChain({last, rate.get(), rateCaps.get()}))
            return failBuild("camera rate");
        g_object_set(rate.get(), "drop-only", TRUE, "skip-to-first", TRUE, nullptr);
        last = rateCaps.get();
    }

    if (format.jpeg) {
        GstElementPtr decode = makeJpegDecoder("camera-decode");
        if (!decode || !addToBin(bin, {decode.get()}) || !linkChain({last, decode.get()}))
            return failBuild("camera source (JPEG)");
        last = decode.get();
    }

    const auto convertScale = addConvertScale(bin);
    GstElementPtr picture = makeCapsFilter(pictureCaps(chain.size), "camera-picture");
    if (!convertScale || !picture || !addToBin(bin, {picture.get()}) ||
        !linkChain({last, convertScale->first}) ||
        !linkChain({convertScale->second, picture.get()}))
        return failBuild("camera scaling");
    chain.end = picture.get();
    // The file's rate, whatever the camera's: the constant-rate stage below
    // repeats the pictures of a slower camera.
    chain.fpsN = fileFpsN;
    chain.fpsD = fileFpsD;
    chain.sourceFpsN = format.knowsRate() && !format.fasterThanFile() ? format.fpsN : 0;
    chain.sourceFpsD = format.knowsRate() ? format.fpsD : 1;
    return true;
}

std::optional<GstSessionSources::PictureChain> GstSessionSources::buildPicture()
{
    GstBin *bin = GST_BIN(m_pipeline.get());
    GstElement *source = m_pictureSource.get();
    if (!source || !m_pictureAdded) {
        failBuild("no picture input");
        return std::nullopt;
    }

    // Picture source, delivering chain.size.
    PictureChain chain;
    if (m_picture == Picture::screen) {
        chain.size = scaledPictureSize(m_screenRect.size(), m_screenScale);
        chain.fpsN = m_screenFpsN;
        chain.fpsD = m_screenFpsD;
        const auto convertScale = addConvertScale(bin);
        if (!convertScale) {
            failBuild("screen source");
            return std::nullopt;
        }
        if (m_screenCast) {
            // Compositors send pictures at a rate of their own (often only
            // when something changed): no rate is asked of them; the
            // constant rate below makes the frames. While the screen stands
            // still the source repeats its last picture, which is not
            // converted again: a still screen costs a fraction of a moving
            // one.
            if (!linkChain({source, convertScale->first})) {
                failBuild("screen source");
                return std::nullopt;
            }
            keepPipeWireFormat(convertScale->first);
            convertEachPictureOnce(convertScale->first, convertScale->second);
        } else {
            GstElementPtr rate =
                makeCapsFilter(QStringLiteral("video/x-raw, framerate=(fraction)%1/%2")
                                   .arg(chain.fpsN)
                                   .arg(chain.fpsD),
                               "screen-rate");
            if (!rate || !addToBin(bin, {rate.get()}) ||
                !linkChain({source, rate.get(), convertScale->first})) {
                failBuild("screen source");
                return std::nullopt;
            }
        }
        GstElementPtr format = makeCapsFilter(pictureCaps(chain.size), "screen-format");
        if (!format || !addToBin(bin, {format.get()}) ||
            !linkChain({convertScale->second, format.get()})) {
            failBuild("screen scaling");
            return std::nullopt;
        }
        chain.end = format.get();
    } else if (!buildCameraPicture(chain)) {
        return std::nullopt; // logged
    }

    // A constant frame rate: sources deliver pictures with some jitter, and
    // late ones now and then; editors (and the frame count) want every
    // picture exactly one frame after the last, repeating one when a source
    // falls behind.
    if (chain.fpsN > 0) {
        GstElementPtr rate = makeElement("videorate", "picture-rate");
        GstElementPtr rateCaps =
            makeCapsFilter(QStringLiteral("video/x-raw, framerate=(fraction)%1/%2")
                               .arg(chain.fpsN)
                               .arg(chain.fpsD),
                           "picture-rate-format");
        if (!rate || !rateCaps || !addToBin(bin, {rate.get(), rateCaps.get()}) ||
            !linkChain({chain.end, rate.get(), rateCaps.get()})) {
            failBuild("frame rate");
            return std::nullopt;
        }
        g_object_set(rate.get(), "skip-to-first", TRUE, nullptr);
        chain.end = rateCaps.get();
    }
    return chain;
}

GstElement *GstSessionSources::buildMicrophone()
{
    // 48 kHz float samples, for both the meter and the file.
    GstElementPtr convert = makeElement("audioconvert", "audio-convert");
    GstElementPtr resample = makeElement("audioresample", "audio-resample");
    GstElementPtr caps =
        makeCapsFilter(QStringLiteral("audio/x-raw, format=(string)F32LE, "
                                      "layout=(string)interleaved, rate=(int)48000"),
                       "audio-format");
    if (!convert || !resample || !caps ||
        !addToBin(GST_BIN(m_pipeline.get()), {convert.get(), resample.get(), caps.get()}) ||
        !linkChain({m_microphoneSource.get(), convert.get(), resample.get(), caps.get()})) {
        failBuild("microphone");
        return nullptr;
    }
    return caps.get();
}

} // namespace orvendel
