// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace orvendel {

// One owner for every GLib/GStreamer handle: GstHandle<T> holds one
// reference and gives it back with the matching unref/free when it goes away.
// Copying takes another reference, moving hands the one held over. What
// "reference" and "release" mean for a type comes from its HandleTraits;
// types that can only be freed (no reference count) cannot be copied.
//
// Any type without its own traits is taken to be a GstObject.
template <typename T> struct HandleTraits
{
    static T *ref(T *p) { return static_cast<T *>(gst_object_ref(p)); }
    static void unref(T *p) { gst_object_unref(p); }
};

template <typename T> struct GObjectTraits
{
    static T *ref(T *p) { return static_cast<T *>(g_object_ref(p)); }
    static void unref(T *p) { g_object_unref(p); }
};

// Type is a type name, which parentheses would not allow.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ORVENDEL_HANDLE_TRAITS(Type, refFn, unrefFn)                                               \
    template <> struct HandleTraits<Type>                                                          \
    {                                                                                              \
        static Type *ref(Type *p) { return refFn(p); }                                             \
        static void unref(Type *p) { unrefFn(p); }                                                 \
    };
#define ORVENDEL_FREE_TRAITS(Type, freeFn)                                                         \
    template <> struct HandleTraits<Type>                                                          \
    {                                                                                              \
        static void unref(Type *p) { freeFn(p); }                                                  \
    };
// NOLINTEND(bugprone-macro-parentheses)

ORVENDEL_HANDLE_TRAITS(GstCaps, gst_caps_ref, gst_caps_unref)
ORVENDEL_HANDLE_TRAITS(GstBuffer, gst_buffer_ref, gst_buffer_unref)
ORVENDEL_HANDLE_TRAITS(GstSample, gst_sample_ref, gst_sample_unref)
ORVENDEL_HANDLE_TRAITS(GstEvent, gst_event_ref, gst_event_unref)
ORVENDEL_HANDLE_TRAITS(GstMessage, gst_message_ref, gst_message_unref)
ORVENDEL_HANDLE_TRAITS(GstTagList, gst_tag_list_ref, gst_tag_list_unref)
ORVENDEL_HANDLE_TRAITS(GDateTime, g_date_time_ref, g_date_time_unref)
ORVENDEL_FREE_TRAITS(GstStructure, gst_structure_free)
ORVENDEL_FREE_TRAITS(GError, g_error_free)
ORVENDEL_FREE_TRAITS(gchar, g_free)

#undef ORVENDEL_HANDLE_TRAITS
#undef ORVENDEL_FREE_TRAITS

template <typename T, typename Traits = HandleTraits<T>> class GstHandle
{
public:
    GstHandle() = default;
    GstHandle(std::nullptr_t) {}
    // Adopts a reference the caller owns (GStreamer's "transfer full").
    explicit GstHandle(T *owned) : m_p(owned) {}
    // Takes a reference of its own on a borrowed pointer ("transfer none").
    static GstHandle ref(T *borrowed)
    {
        return GstHandle(borrowed ? Traits::ref(borrowed) : nullptr);
    }

    GstHandle(const GstHandle &other) requires requires(T *p)
    {
        Traits::ref(p);
    } : m_p(other.m_p ? Traits::ref(other.m_p) : nullptr) {}
    GstHandle &operator=(const GstHandle &other) requires requires(T *p) { Traits::ref(p); }
    {
        if (this != &other)
            reset(other.m_p ? Traits::ref(other.m_p) : nullptr);
        return *this;
    }
    GstHandle(GstHandle &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    GstHandle &operator=(GstHandle &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_p, nullptr));
        return *this;
    }
    ~GstHandle() { reset(); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference over to the caller.
    [[nodiscard]] T *release() { return std::exchange(m_p, nullptr); }
    void reset(T *owned = nullptr)
    {
        if (T *old = std::exchange(m_p, owned))
            Traits::unref(old);
    }

    friend bool operator==(const GstHandle &a, const GstHandle &b) { return a.m_p == b.m_p; }
    friend bool operator==(const GstHandle &a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T *m_p = nullptr;
};

using GstElementPtr = GstHandle<GstElement>;
using GstPadPtr = GstHandle<GstPad>;
using GstBusPtr = GstHandle<GstBus>;
using GstDevicePtr = GstHandle<GstDevice>;
using GstCapsPtr = GstHandle<GstCaps>;
using GstMessagePtr = GstHandle<GstMessage>;
using GstBufferPtr = GstHandle<GstBuffer>;
using GstSamplePtr = GstHandle<GstSample>;
using GstStructurePtr = GstHandle<GstStructure>;
using GErrorPtr = GstHandle<GError>;
using GCharPtr = GstHandle<gchar>;
template <typename T> using GObjectPtr = GstHandle<T, GObjectTraits<T>>;

// Takes an extra reference: for handles borrowed from GStreamer that we keep.
template <typename T> GstHandle<T> gstRef(T *object)
{
    return GstHandle<T>::ref(object);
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
