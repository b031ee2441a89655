// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_pipeline_errors.h"

#include "media/gst_handles.h"
#include "platform/logging.h"

#include <utility>

namespace orvendel {

namespace {

// Releases the enum class reference when the handle goes out of scope.
struct EnumClassTraits
{
    static void unref(GEnumClass *values) { g_type_class_unref(values); }
};
using EnumClassPtr = GstHandle<GEnumClass, EnumClassTraits>;

// The name GStreamer gives a code of its own error domains ("not-found" for
// GST_RESOURCE_ERROR_NOT_FOUND); empty for other domains and unknown codes.
QString codeName(const GError &error)
{
    // Only GStreamer's four error domains map to enum types; any other domain stays invalid.
    GType type = G_TYPE_INVALID;
    if (error.domain == GST_CORE_ERROR)
        type = GST_TYPE_CORE_ERROR;
    else if (error.domain == GST_LIBRARY_ERROR)
        type = GST_TYPE_LIBRARY_ERROR;
    else if (error.domain == GST_RESOURCE_ERROR)
        type = GST_TYPE_RESOURCE_ERROR;
    else if (error.domain == GST_STREAM_ERROR)
        type = GST_TYPE_STREAM_ERROR;
    if (type == G_TYPE_INVALID)
        return {};
    // Referencing the type's class makes sure it exists, so its values can be read; the handle
    // drops the reference on return.
    const EnumClassPtr values(static_cast<GEnumClass *>(g_type_class_ref(type)));
    // A code that is not among the enum's values gives a null value and an empty name.
    const GEnumValue *value = g_enum_get_value(values.get(), error.code);
    return value ? QString::fromUtf8(value->value_nick) : QString();
}

} // namespace

PlatformError platformError(const GError *error, const QString &source, const QString &debug)
{
    PlatformError::GStreamerReport report;
    report.element = source;
    report.debug = debug;
    // A null error still yields a report with the element and the debug text.
    if (!error)
        return PlatformError::fromGStreamer(
            QStringLiteral("GStreamer reported an error without details."), std::move(report));
    // The domain is reported by its quark's name.
    report.domain = QString::fromUtf8(g_quark_to_string(error->domain));
    report.code = error->code;
    report.codeName = codeName(*error);
    return PlatformError::fromGStreamer(QString::fromUtf8(error->message), std::move(report));
}

QString messageSourceName(GstMessage *message)
{
    // A null message or a message without a source gives an empty name.
    if (!message || !GST_MESSAGE_SRC(message))
        return {};
    // The name is a copy that GCharPtr frees.
    GCharPtr name(gst_object_get_name(GST_MESSAGE_SRC(message)));
    return name ? QString::fromUtf8(name.get()) : QString();
}

PlatformError platformErrorFromMessage(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *rawDebug = nullptr;
    // Warnings are parsed as warnings and any other message as an error, so the message passed in
    // must be one of the two.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &raw, &rawDebug);
    else
        gst_message_parse_error(message, &raw, &rawDebug);
    // Both parsed values are owned by handles, so they are freed on every path out.
    GErrorPtr error(raw);
    GCharPtr debug(rawDebug);
    PlatformError told = platformError(error.get(), messageSourceName(message),
                                       debug ? QString::fromUtf8(debug.get()) : QString());
    // The description is logged with its level before it is returned.
    qCWarning(lcCapture).noquote()
        << (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING ? "Warning:" : "Error:")
        << told.description;
    return told;
}

} // namespace orvendel
