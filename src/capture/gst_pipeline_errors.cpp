#include "capture/gst_pipeline_errors.h"

#include "media/gst_handles.h"
#include "platform/logging.h"

namespace orvendel {

PlatformError platformError(const GError *error, const QString &source)
{
    if (!error)
        return PlatformError::fromPlatform(mediaErrorDomain, 0, QStringLiteral("Unknown error"),
                                           source);
    return PlatformError::fromPlatform(QString::fromUtf8(g_quark_to_string(error->domain)),
                                       error->code, QString::fromUtf8(error->message), source);
}

QString messageSourceName(GstMessage *message)
{
    if (!message || !GST_MESSAGE_SRC(message))
        return {};
    GCharPtr name(gst_object_get_name(GST_MESSAGE_SRC(message)));
    return name ? QString::fromUtf8(name.get()) : QString();
}

PlatformError platformErrorFromMessage(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *rawDebug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &raw, &rawDebug);
    else
        gst_message_parse_error(message, &raw, &rawDebug);
    GErrorPtr error(raw);
    GCharPtr debug(rawDebug);
    const QString source = messageSourceName(message);
    qCWarning(lcCapture).noquote()
        << (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING ? "Warning from" : "Error from")
        << source << ':' << (error ? error->message : "unknown") << '|'
        << (debug ? debug.get() : "");
    return platformError(error.get(), source);
}

} // namespace orvendel
