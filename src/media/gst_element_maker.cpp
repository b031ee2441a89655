// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/gst_element_maker.h"

#include "media/media_logging.h"

namespace orvendel {

GstElementPtr makeElement(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element) {
        qCWarning(lcMedia) << "GStreamer element not available:" << factory;
        return {};
    }
    return GstElementPtr(static_cast<GstElement *>(gst_object_ref_sink(element)));
}

GstElementPtr makeCapsFilter(const QString &caps, const char *name)
{
    GstElementPtr filter = makeElement("capsfilter", name);
    if (!filter)
        return {};
    GstCapsPtr parsed(gst_caps_from_string(caps.toUtf8().constData()));
    if (!parsed) {
        qCWarning(lcMedia) << "Caps do not parse:" << caps;
        return {};
    }
    g_object_set(filter.get(), "caps", parsed.get(), nullptr);
    return filter;
}

bool addToBin(GstBin *bin, std::initializer_list<GstElement *> elements)
{
    for (GstElement *element : elements) {
        if (!element || !gst_bin_add(bin, element)) {
            qCWarning(lcMedia) << "Cannot add" << (element ? GST_ELEMENT_NAME(element) : "(none)")
                               << "to" << GST_ELEMENT_NAME(bin);
            return false;
        }
    }
    return true;
}

bool linkChain(std::initializer_list<GstElement *> elements)
{
    GstElement *previous = nullptr;
    for (GstElement *element : elements) {
        if (!element) {
            qCWarning(lcMedia) << "Cannot link a missing element";
            return false;
        }
        if (previous && !gst_element_link(previous, element)) {
            qCWarning(lcMedia) << "Cannot link" << GST_ELEMENT_NAME(previous) << "to"
                               << GST_ELEMENT_NAME(element);
            return false;
        }
        previous = element;
    }
    return true;
}

bool elementAvailable(const char *factory)
{
    GstHandle<GstElementFactory> found(gst_element_factory_find(factory));
    return found != nullptr;
}

void preloadElements(std::initializer_list<const char *> factories)
{
    for (const char *name : factories) {
        GstHandle<GstElementFactory> factory(gst_element_factory_find(name));
        if (!factory)
            continue;
        GstHandle<GstPluginFeature> loaded(
            gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
    }
}

} // namespace orvendel
