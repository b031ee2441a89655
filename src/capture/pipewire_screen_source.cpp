#include "capture/pipewire_screen_source.h"

#include "capture/portal_screen_access.h"

#include <QByteArray>

namespace orvendel {

namespace {

// How often the last picture is sent again while the screen stands still:
// well within one frame at 30 frames per second.
constexpr int keepaliveMilliseconds = 20;

} // namespace

GstElement *makePipeWireScreenSource(const PortalScreenCast &cast, const char *name)
{
    GstElement *source = gst_element_factory_make("pipewiresrc", name);
    if (!source)
        return nullptr;
    // The session manager links a consumer to its target only when both
    // have the same media type; pipewiresrc's own stream has none.
    GstStructure *properties =
        gst_structure_new("props", "media.type", G_TYPE_STRING, "Video", "media.category",
                          G_TYPE_STRING, "Capture", "media.role", G_TYPE_STRING, "Screen", nullptr);
    const QByteArray path = QByteArray::number(cast.stream().nodeID);
    g_object_set(source, "fd", cast.pipeWireFd(), "path", path.constData(), "stream-properties",
                 properties, "keepalive-time", keepaliveMilliseconds, "do-timestamp", TRUE,
                 "client-name", "Orvendel", nullptr);
    gst_structure_free(properties);
    return source;
}

} // namespace orvendel
