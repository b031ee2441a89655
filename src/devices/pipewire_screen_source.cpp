#include "devices/pipewire_screen_source.h"

#include "devices/portal_screen_access.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QByteArray>

namespace orvendel {

namespace {

// How often the last picture is sent again while the screen stands still:
// well within one frame at 30 frames per second.
constexpr int keepaliveMilliseconds = 20;

// Nothing downstream ever needs another format from the source: the
// pictures are scaled and converted to fixed caps right after it.
GstPadProbeReturn keepNegotiatedFormat(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    return event && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP
                                                                   : GST_PAD_PROBE_OK;
}

} // namespace

GstElementPtr makePipeWireScreenSource(const PortalScreenCast &cast, const char *name)
{
    GstElementPtr source = makeElement("pipewiresrc", name);
    if (!source)
        return source;
    // The session manager links a consumer to its target only when both
    // have the same media type; pipewiresrc's own stream has none.
    GstStructure *properties =
        gst_structure_new("props", "media.type", G_TYPE_STRING, "Video", "media.category",
                          G_TYPE_STRING, "Capture", "media.role", G_TYPE_STRING, "Screen", nullptr);
    const QByteArray path = QByteArray::number(cast.stream().nodeID);
    g_object_set(source.get(), "fd", cast.pipeWireFd(), "path", path.constData(),
                 "stream-properties", properties, "keepalive-time", keepaliveMilliseconds,
                 "do-timestamp", TRUE, "client-name", "Orvendel", nullptr);
    gst_structure_free(properties);
    return source;
}

void keepPipeWireFormat(GstElement *next)
{
    // On the sink pad that pushes the request upstream: once it reaches the
    // source's pad, the pad is already marked for negotiation.
    const GstPadPtr in(gst_element_get_static_pad(next, "sink"));
    if (in)
        gst_pad_add_probe(in.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keepNegotiatedFormat,
                          nullptr, nullptr);
}

} // namespace orvendel
