#include "capture/gst_session_core.h"

#include "capture/encoder_settings.h"
#include "capture/gst_capture_session.h"
#include "capture/gst_pipeline_errors.h"
#include "capture/gst_pipeline_graph.h"
#include "devices/pipewire_screen_source.h"
#include "devices/portal_screen_access.h"
#include "devices/screen_capture_path.h"
#include "devices/wayland_outputs.h"
#include "devices/x11_displays.h"
#include "platform/logging.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <future>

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
        [portal, displayID, promise, onMain] {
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

bool GstCaptureSession::createPortalScreenInput(quint32 displayID)
{
    GstSessionCore &core = *m_core;
    const QList<WaylandOutput> outputs = waylandOutputs();
    const auto output = std::find_if(outputs.cbegin(), outputs.cend(), [displayID](const auto &o) {
        return o.displayID == displayID;
    });
    if (output == outputs.cend() || !elementAvailable("pipewiresrc"))
        return false;

    // When the compositor or the user ends the stream, the session fails the
    // way it does when a display goes away.
    std::weak_ptr<GstSessionCore> weak = m_core;
    const auto answer = portalScreenCast(core.portal, displayID, [weak](PortalScreenCast &cast) {
        cast.setEndedHandler([weak] {
            auto strong = weak.lock();
            if (!strong)
                return;
            {
                std::lock_guard lock(strong->mutex);
                if (strong->runtimeFailureReported)
                    return;
                strong->runtimeFailureReported = true;
            }
            qCWarning(lcCapture) << "Capture pipeline" << strong->index
                                 << "lost its screen: the screen cast was ended";
            strong->reportRuntimeError(
                platformError(mediaErrorDomain, recordingFailedCode,
                              QStringLiteral("Screen sharing was ended by the system.")));
        });
    });
    if (!answer) {
        qCWarning(lcCapture) << "Capture pipeline" << core.index
                             << "got no answer from the desktop portal in time";
        return false;
    }
    if (!answer->cast) {
        if (answer->refusal == ScreenCastRefusal::denied)
            core.screenFailure = screenCaptureDeniedText();
        return false;
    }

    // The user may pick another monitor in the dialog than the slot's: the
    // take records what was shared, and its log says so.
    const ScreenCastStream &stream = answer->cast->stream();
    if (stream.position && *stream.position != output->position) {
        const auto picked =
            std::find_if(outputs.cbegin(), outputs.cend(), [&stream](const WaylandOutput &o) {
                return o.position == *stream.position;
            });
        core.screenNote =
            QStringLiteral("The system's screen sharing dialog picked %1 instead of %2; the "
                           "picked screen is recorded.")
                .arg(picked != outputs.cend() ? describeOutput(*picked)
                                              : QStringLiteral("another screen"),
                     describeOutput(*output));
        qCInfo(lcCapture).noquote() << "Capture pipeline" << core.index << ":" << *core.screenNote;
    }

    GstElementPtr source = makePipeWireScreenSource(*answer->cast, "screen");
    if (!source)
        return false;
    gst_bin_add(GST_BIN(core.pipeline.get()), source.get()); // the bin takes a reference of its own
    core.picture = GstSessionCore::Picture::screen;
    core.pictureSource = std::move(source);
    core.screenCast = answer->cast;
    core.screenRect = QRect(output->position, output->pixelSize);
    return true;
}

std::optional<QString> GstCaptureSession::screenInputFailure()
{
    return m_core->screenFailure;
}

std::optional<QString> GstCaptureSession::screenInputNote()
{
    return m_core->screenNote;
}

bool GstCaptureSession::createScreenInput(quint32 displayID)
{
    m_core->screenFailure.reset();
    m_core->screenNote.reset();
    if (m_core->portal)
        return createPortalScreenInput(displayID);
    std::optional<X11Display> display;
    for (const X11Display &d : x11Displays()) {
        if (d.displayID == displayID)
            display = d;
    }
    if (!display || display->geometry.isEmpty() || !elementAvailable("ximagesrc"))
        return false;
    GstElement *source = addElement(GST_BIN(m_core->pipeline.get()), "ximagesrc", "screen");
    if (!source)
        return false;
    const QRect r = display->geometry;
    g_object_set(source, "display-name", qgetenv("DISPLAY").constData(), "startx", guint(r.x()),
                 "starty", guint(r.y()), "endx", guint(r.x() + r.width() - 1), "endy",
                 guint(r.y() + r.height() - 1), "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    m_core->picture = GstSessionCore::Picture::screen;
    m_core->pictureSource = gstRef(source);
    m_core->screenRect = r;
    return true;
}

void GstCaptureSession::setScreenMinFrameDuration(int value, int timescale)
{
    if (value > 0 && timescale > 0) {
        m_core->screenFpsN = timescale;
        m_core->screenFpsD = value;
    }
}

void GstCaptureSession::setScreenCapturesCursor(bool capturesCursor)
{
    // X11 capture draws the pointer itself; through the portal the pointer
    // was asked for when the screen was chosen, and the source has no such
    // property.
    GstElement *source = m_core->pictureSource.get();
    if (m_core->picture == GstSessionCore::Picture::screen && source &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(source), "show-pointer"))
        g_object_set(source, "show-pointer", gboolean(capturesCursor), nullptr);
}

void GstCaptureSession::setScreenScaleFactor(double factor)
{
    m_core->screenScale = factor > 0 ? factor : 1.0;
}

namespace {

// Creates a device's element inside the pipeline and opens it (READY), so a
// device that is busy or not permitted is refused here, with its own text.
std::optional<PlatformError> openDevice(GstSessionCore &core, const CaptureDevicePtr &device,
                                        GstElementPtr *out,
                                        std::shared_ptr<const GstCaptureDevice> *gstDevice)
{
    auto capture = std::dynamic_pointer_cast<const GstCaptureDevice>(device);
    if (!capture)
        return platformError(mediaErrorDomain, recordingFailedCode,
                             QStringLiteral("This device cannot be captured."));
    Result<GstElementPtr> made = capture->createElement();
    if (!made) {
        const QString &why = made.failure().message;
        return platformError(mediaErrorDomain, recordingFailedCode,
                             why.isEmpty() ? QStringLiteral("This device cannot be opened.") : why);
    }
    GstElementPtr element = std::move(made.value());
    core.pendingError.reset();
    GstBin *bin = GST_BIN(core.pipeline.get());
    gst_bin_add(bin, element.get());
    if (gst_element_set_state(element.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // The device told why on the bus.
        core.drainBus();
        std::optional<PlatformError> error = std::exchange(core.pendingError, std::nullopt);
        gst_element_set_state(element.get(), GST_STATE_NULL);
        gst_bin_remove(bin, element.get());
        return error ? *error
                     : platformError(mediaErrorDomain, recordingFailedCode,
                                     QStringLiteral("This device cannot be opened."));
    }
    *out = std::move(element);
    if (gstDevice)
        *gstDevice = capture;
    return std::nullopt;
}

} // namespace

std::optional<PlatformError> GstCaptureSession::createCameraInput(const CaptureDevicePtr &camera)
{
    GstElementPtr element;
    std::shared_ptr<const GstCaptureDevice> device;
    if (auto error = openDevice(*m_core, camera, &element, &device))
        return error;
    m_core->picture = GstSessionCore::Picture::camera;
    m_core->pictureSource = std::move(element);
    m_core->camera = device;
    return std::nullopt;
}

bool GstCaptureSession::addPictureInput()
{
    if (!m_core->pictureSource || m_core->pictureAdded)
        return false;
    m_core->pictureAdded = true;
    return true;
}

bool GstCaptureSession::canSetSessionPreset(SessionPreset preset)
{
    switch (m_core->picture) {
    case GstSessionCore::Picture::none:
        return false;
    case GstSessionCore::Picture::screen:
        // A display is scaled to fit whatever size is asked for.
        return true;
    case GstSessionCore::Picture::camera:
        break;
    }
    if (preset == SessionPreset::high)
        return true;
    GstCapsPtr capabilities = m_core->camera->capabilities();
    return chooseCameraFormat(capabilities.get(), targetSize(preset)).has_value();
}

bool GstCaptureSession::setSessionPreset(SessionPreset preset)
{
    // What a source can deliver does not depend on the outputs here.
    if (!canSetSessionPreset(preset))
        return false;
    m_core->preset = preset;
    return true;
}

std::optional<PlatformError>
GstCaptureSession::createMicrophoneInput(const CaptureDevicePtr &microphone)
{
    GstElementPtr element;
    if (auto error = openDevice(*m_core, microphone, &element, nullptr))
        return error;
    m_core->microphoneSource = std::move(element);
    return std::nullopt;
}

bool GstCaptureSession::addMicrophoneInput()
{
    if (!m_core->microphoneSource || m_core->microphoneAdded || !elementAvailable("audioconvert") ||
        !elementAvailable("audioresample"))
        return false;
    m_core->microphoneAdded = true;
    return true;
}

bool GstCaptureSession::addMovieOutput()
{
    if (m_core->movieOutputAdded)
        return false;
    for (const char *factory : {"qtmux", "h264parse", "filesink", "videoconvert", "queue"}) {
        if (!elementAvailable(factory))
            return false;
    }
    if (m_core->microphoneAdded &&
        (!elementAvailable("avenc_aac") || !elementAvailable("aacparse")))
        return false;
    if (!elementAvailable("x264enc") && !h264Encoder().hardware)
        return false;
    m_core->movieOutputAdded = true;
    return true;
}

bool GstCaptureSession::addMeterOutput()
{
    if (m_core->meterOutputAdded || !elementAvailable("appsink"))
        return false;
    m_core->meterOutputAdded = true;
    return true;
}

} // namespace orvendel
