#pragma once

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace orvendel {

// Owners for GLib/GStreamer handles: each wrapper releases what it holds with
// the matching unref/free, so no code path frees a handle by hand.

struct GstObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            gst_object_unref(p);
    }
};
struct GstCapsUnref
{
    void operator()(GstCaps *p) const
    {
        if (p)
            gst_caps_unref(p);
    }
};
struct GstMessageUnref
{
    void operator()(GstMessage *p) const
    {
        if (p)
            gst_message_unref(p);
    }
};
struct GstBufferUnref
{
    void operator()(GstBuffer *p) const
    {
        if (p)
            gst_buffer_unref(p);
    }
};
struct GstSampleUnref
{
    void operator()(GstSample *p) const
    {
        if (p)
            gst_sample_unref(p);
    }
};
struct GstEventUnref
{
    void operator()(GstEvent *p) const
    {
        if (p)
            gst_event_unref(p);
    }
};
struct GstTagListUnref
{
    void operator()(GstTagList *p) const
    {
        if (p)
            gst_tag_list_unref(p);
    }
};
struct GstStructureFree
{
    void operator()(GstStructure *p) const
    {
        if (p)
            gst_structure_free(p);
    }
};
struct GErrorFree
{
    void operator()(GError *p) const
    {
        if (p)
            g_error_free(p);
    }
};
struct GFree
{
    void operator()(gpointer p) const { g_free(p); }
};
struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};

template <typename T> using GstPtr = std::unique_ptr<T, GstObjectUnref>;
using GstElementPtr = GstPtr<GstElement>;
using GstPadPtr = GstPtr<GstPad>;
using GstBusPtr = GstPtr<GstBus>;
using GstDevicePtr = GstPtr<GstDevice>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstEventPtr = std::unique_ptr<GstEvent, GstEventUnref>;
using GstTagListPtr = std::unique_ptr<GstTagList, GstTagListUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an extra reference: for handles borrowed from GStreamer that we keep.
template <typename T> GstPtr<T> gstRef(T *object)
{
    return GstPtr<T>(object ? static_cast<T *>(gst_object_ref(object)) : nullptr);
}

// A signal handler connection that is disconnected when the owner goes away.
class ScopedSignal
{
public:
    ScopedSignal() = default;
    ScopedSignal(gpointer instance, gulong id) : m_instance(instance), m_id(id)
    {
        if (m_instance)
            g_object_ref(m_instance);
    }
    ~ScopedSignal() { reset(); }
    ScopedSignal(const ScopedSignal &) = delete;
    ScopedSignal &operator=(const ScopedSignal &) = delete;
    ScopedSignal(ScopedSignal &&other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0))
    {}
    ScopedSignal &operator=(ScopedSignal &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    void reset()
    {
        if (m_instance) {
            if (m_id && g_signal_handler_is_connected(m_instance, m_id))
                g_signal_handler_disconnect(m_instance, m_id);
            g_object_unref(m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// Initialises GStreamer once per process (thread-safe).
void ensureGstreamer();

} // namespace orvendel
