#include "devices/gst_device_access.h"

#include "devices/gst_capture_device.h"
#include "media/gst_handles.h"

#include <cerrno>

namespace orvendel {

namespace {

bool mentionsRefusal(const QString &text)
{
    // The sources put the system's own error text (strerror) into the
    // debug details of their open failure.
    return text.contains(QString::fromUtf8(g_strerror(EACCES))) ||
           text.contains(QString::fromUtf8(g_strerror(EPERM)));
}

} // namespace

AccessOutcome probeDeviceAccess(const GstCaptureDevice &device, QString *detail)
{
    ensureGstreamer();
    QString error;
    GstElementPtr element = device.createElement(&error);
    if (!element) {
        if (detail)
            *detail = error;
        return AccessOutcome::failed;
    }

    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst_bin_add(GST_BIN(pipeline.get()), element.get());
    const GstStateChangeReturn result = gst_element_set_state(pipeline.get(), GST_STATE_READY);

    AccessOutcome outcome = AccessOutcome::opened;
    if (result == GST_STATE_CHANGE_FAILURE) {
        outcome = AccessOutcome::failed;
        GstBusPtr bus(gst_element_get_bus(pipeline.get()));
        GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        QString text = QStringLiteral("the source did not open");
        if (message) {
            GError *raw = nullptr;
            gchar *debugRaw = nullptr;
            gst_message_parse_error(message.get(), &raw, &debugRaw);
            GErrorPtr gerror(raw);
            GCharPtr debug(debugRaw);
            text = QString::fromUtf8(gerror ? gerror->message : "unknown error");
            const QString details = QString::fromUtf8(debug.get());
            if (gerror && ((gerror->domain == GST_RESOURCE_ERROR &&
                            gerror->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) ||
                           mentionsRefusal(details) || mentionsRefusal(text)))
                outcome = AccessOutcome::denied;
            if (!details.isEmpty())
                text += QStringLiteral(" (") + details + QLatin1Char(')');
        }
        if (detail)
            *detail = text;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return outcome;
}

bool accessGranted(MediaType type, const QList<AccessOutcome> &outcomes)
{
    if (outcomes.isEmpty() || outcomes.contains(AccessOutcome::opened))
        return true;
    if (type == MediaType::audio)
        return false;
    return !outcomes.contains(AccessOutcome::denied);
}

} // namespace orvendel
