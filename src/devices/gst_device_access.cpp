// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/gst_device_access.h"

#include "devices/gst_capture_device.h"
#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <cerrno>
#include <utility>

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
    Result<GstElementPtr> made = device.createElement();
    if (!made) {
        if (detail)
            *detail = made.failure().message;
        return AccessOutcome::failed;
    }
    GstElement *element = made.value().get();

    GstElementPtr pipeline = makeElement("pipeline");
    if (!pipeline || !addToBin(GST_BIN(pipeline.get()), {element})) {
        if (detail)
            *detail = QStringLiteral("the source did not open");
        return AccessOutcome::failed;
    }
    const GstStateChangeReturn result = gst_element_set_state(pipeline.get(), GST_STATE_READY);

    AccessOutcome outcome = AccessOutcome::opened;
    if (result == GST_STATE_CHANGE_FAILURE) {
        outcome = AccessOutcome::failed;
        QString text = QStringLiteral("the source did not open");
        // The source told why on the bus; its first error is the reason.
        GstBusObserver observer(GstBusPtr(gst_element_get_bus(pipeline.get())), GST_MESSAGE_ERROR);
        bool told = false;
        GstBusFunctionFilter firstError([&](GstMessage *message) {
            if (std::exchange(told, true))
                return true;
            GError *raw = nullptr;
            gchar *debugRaw = nullptr;
            gst_message_parse_error(message, &raw, &debugRaw);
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
            return true;
        });
        observer.installFilter(&firstError);
        observer.drain();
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
