// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/pipewire_screen_source.h"

#include "devices/portal_screen_access.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include "platform/logging.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace orvendel {

namespace {

struct MemoryTraits
{
    static GstMemory *ref(GstMemory *p) { return gst_memory_ref(p); }
    static void unref(GstMemory *p) { gst_memory_unref(p); }
};
using GstMemoryPtr = GstHandle<GstMemory, MemoryTraits>;

// The state the two probes of convertEachPictureOnce share. Both run on the
// source's streaming thread; the lock covers a flush or teardown from
// another.
class RepeatShortcut
{
public:
    // Weakly: out's own probe holds this.
    explicit RepeatShortcut(GstPad *out) { g_weak_ref_init(&m_out, out); }
    ~RepeatShortcut()
    {
        g_weak_ref_clear(&m_out);
        if (m_pictures > 0)
            qCInfo(lcCapture) << "The screen sent" << m_pictures << "pictures and" << m_repeats
                              << "repeats of them; the repeats were not converted again";
    }

    // At the conversion's input.
    GstPadProbeReturn in(GstPadProbeInfo *info)
    {
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
            case GST_EVENT_CAPS:
            case GST_EVENT_FLUSH_STOP:
            case GST_EVENT_STREAM_START:
            case GST_EVENT_EOS: {
                std::lock_guard lock(m_mutex);
                m_lastIn.reset();
                m_lastOut.reset();
                break;
            }
            default:
                break;
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMemory *memory =
            gst_buffer_n_memory(buffer) > 0 ? gst_buffer_peek_memory(buffer, 0) : nullptr;
        GstBuffer *again = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!memory || memory != m_lastIn.get() || !m_lastOut) {
                // A new picture: converted, and its result kept (below).
                m_lastIn = GstMemoryPtr::ref(memory);
                m_lastOut.reset();
                ++m_pictures;
                return GST_PAD_PROBE_OK;
            }
            ++m_repeats;
            again = gst_buffer_copy(m_lastOut.get()); // shares the converted memory
        }
        GST_BUFFER_PTS(again) = GST_BUFFER_PTS(buffer);
        GST_BUFFER_DTS(again) = GST_BUFFER_DTS(buffer);
        GST_BUFFER_DURATION(again) = GST_BUFFER_DURATION(buffer);
        GST_BUFFER_FLAG_UNSET(again, GST_BUFFER_FLAG_DISCONT);
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        const GstPadPtr out(static_cast<GstPad *>(g_weak_ref_get(&m_out)));
        if (!out) {
            gst_buffer_unref(again);
            GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_FLUSHING;
        } else {
            GST_PAD_PROBE_INFO_FLOW_RETURN(info) = gst_pad_push(out.get(), again);
        }
        return GST_PAD_PROBE_HANDLED;
    }

    // At the conversion's output: the picture a repeat stands for.
    GstPadProbeReturn out(GstPadProbeInfo *info)
    {
        std::lock_guard lock(m_mutex);
        m_lastOut = GstBufferPtr::ref(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
    }

private:
    GWeakRef m_out{};
    std::mutex m_mutex;
    GstMemoryPtr m_lastIn;  // the last new picture's memory (held, so no other takes its place)
    GstBufferPtr m_lastOut; // its conversion
    quint64 m_pictures = 0;
    quint64 m_repeats = 0;
};

template <GstPadProbeReturn (RepeatShortcut::*Method)(GstPadProbeInfo *)>
void addShortcutProbe(GstPad *pad, GstPadProbeType mask,
                      const std::shared_ptr<RepeatShortcut> &shortcut)
{
    gst_pad_add_probe(
        pad, mask,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            return ((**static_cast<std::shared_ptr<RepeatShortcut> *>(data)).*Method)(info);
        },
        new std::shared_ptr<RepeatShortcut>(shortcut),
        [](gpointer data) { delete static_cast<std::shared_ptr<RepeatShortcut> *>(data); });
}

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

void convertEachPictureOnce(GstElement *first, GstElement *last)
{
    GstPadPtr in(gst_element_get_static_pad(first, "sink"));
    GstPadPtr out(gst_element_get_static_pad(last, "src"));
    if (!in || !out)
        return;
    auto shortcut = std::make_shared<RepeatShortcut>(out.get());
    addShortcutProbe<&RepeatShortcut::in>(
        in.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        shortcut);
    addShortcutProbe<&RepeatShortcut::out>(out.get(), GST_PAD_PROBE_TYPE_BUFFER, shortcut);
}

} // namespace orvendel
