// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/described_camera.h"

#include "devices/gst_capture_device.h"
#include "devices/test_source_marks.h"
#include "platform/logging.h"

#include <QFileInfo>

#include <gst/video/video.h>

namespace orvendel {

namespace {

// ---- The offering source: a bin that builds its inside when it starts ----------

struct OrvendelOfferingSource
{
    // The GstBin must stay the first member, because asOffering and the GObject type system cast
    // between the two.
    GstBin parent;
    GstCaps *offered;     // what it offers, owned
    gchar *label;         // drawn into the picture, owned
    gchar *pattern;       // videotestsrc properties, owned
    GstElement *offer;    // capsfilter of the offered caps, the last element; owned by the bin
    GstElement *producer; // the inside made at start, owned by the bin; null before
};
struct OrvendelOfferingSourceClass
{
    GstBinClass parent;
};

// Defines offering_source_get_type and offering_source_parent_class, which change_state and
// finalize chain up to.
G_DEFINE_TYPE(OrvendelOfferingSource, offering_source, GST_TYPE_BIN)

OrvendelOfferingSource *asOffering(GstElement *element)
{
    return reinterpret_cast<OrvendelOfferingSource *>(element);
}

// Whether the test cameras' flash can be painted straight into this format
// (test_source_marks: planar YUV, RGB, grey); the others are made in I420
// and converted.
bool paintable(const char *format)
{
    // Format names GStreamer does not know are never painted directly.
    const GstVideoFormat f = gst_video_format_from_string(format);
    if (f == GST_VIDEO_FORMAT_UNKNOWN)
        return false;
    const GstVideoFormatInfo *info = gst_video_format_get_info(f);
    // Planar YUV (two or more planes, such as NV12 or I420), RGB and grey qualify. Packed YUV such
    // as YUY2 does not and goes through I420 plus videoconvert.
    return (GST_VIDEO_FORMAT_INFO_IS_YUV(info) && GST_VIDEO_FORMAT_INFO_N_PLANES(info) >= 2) ||
           GST_VIDEO_FORMAT_INFO_IS_RGB(info) || GST_VIDEO_FORMAT_INFO_IS_GRAY(info);
}

// Raw pictures of the chosen size and rate in format.
GstCapsPtr rawCaps(const GstStructure *chosen, const char *format)
{
    // A missing width or height stays 0 in the result.
    int width = 0, height = 0;
    gst_structure_get_int(chosen, "width", &width);
    gst_structure_get_int(chosen, "height", &height);
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                        G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    // The framerate is copied as it is, since the chosen caps are already fixed.
    if (const GValue *rate = gst_structure_get_value(chosen, "framerate"))
        gst_caps_set_value(caps.get(), "framerate", rate);
    return caps;
}

// The one format, size and rate of the offer that downstream takes:
// downstream's preference first, and among ranges the size and rate
// nearest 1080p30. Null when downstream takes none of them.
GstCapsPtr chooseFormat(OrvendelOfferingSource *self)
{
    // Queries what the peer of the ghost "src" pad accepts, filtered by what this source offers.
    GstPadPtr src(gst_element_get_static_pad(GST_ELEMENT(self), "src"));
    GstCapsPtr wanted(gst_pad_peer_query_caps(src.get(), self->offered));
    if (!wanted)
        return nullptr;
    // GST_CAPS_INTERSECT_FIRST keeps the downstream order, so downstream's first choice comes
    // first.
    GstCapsPtr common(
        gst_caps_intersect_full(wanted.get(), self->offered, GST_CAPS_INTERSECT_FIRST));
    if (!common || gst_caps_is_empty(common.get()))
        return nullptr;
    // Only the first common structure is used; the caller owns the copy until it passes into the
    // returned pointer.
    GstCaps *one = gst_caps_copy_nth(common.get(), 0);
    GstStructure *s = gst_caps_get_structure(one, 0);
    // Ranges are narrowed to the values nearest 1920x1080, and framerate to the one nearest 30/1,
    // when present. gst_caps_fixate then settles any field still open.
    gst_structure_fixate_field_nearest_int(s, "width", 1920);
    gst_structure_fixate_field_nearest_int(s, "height", 1080);
    if (gst_structure_has_field(s, "framerate"))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
    return GstCapsPtr(gst_caps_fixate(one));
}

// The inside for the chosen format: a marked, labelled videotestsrc, then
// what turns its pictures into that format. A description of our own
// words only: caps and label go in as properties.
GstElementPtr makeProducer(OrvendelOfferingSource *self, const GstCaps *chosen)
{
    // A null chosen caps, or a media type other than the three below, leaves sourceCaps null, and
    // the description is the bare test source.
    const GstStructure *s = chosen ? gst_caps_get_structure(chosen, 0) : nullptr;
    QString tail;
    GstCapsPtr sourceCaps;
    GstCapsPtr converted;
    if (!s) {
        // Nothing downstream takes: the bare source, which fails to
        // negotiate against the offer as the device would.
    } else if (gst_structure_has_name(s, "video/x-raw")) {
        const char *format = gst_structure_get_string(s, "format");
        if (format && paintable(format)) {
            sourceCaps = rawCaps(s, format);
        } else {
            sourceCaps = rawCaps(s, "I420");
            // The converted output is pinned to exactly the chosen caps, so the format downstream
            // asked for is what leaves.
            converted = GstCapsPtr(gst_caps_copy(chosen));
            tail = QStringLiteral(" ! videoconvert ! capsfilter name=converted");
        }
    } else if (gst_structure_has_name(s, "image/jpeg")) {
        // Webcams send 4:2:2 JPEG pictures.
        sourceCaps = rawCaps(s, "Y42B");
        // The test picture is made in Y42B and encoded to JPEG.
        tail = QStringLiteral(" ! jpegenc quality=85");
    } else if (gst_structure_has_name(s, "video/x-h264")) {
        sourceCaps = rawCaps(s, "I420");
        // h264parse with config-interval=-1 sends the stream headers with every key frame, so a
        // receiver can start mid-stream.
        tail = QStringLiteral(" ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 "
                              "! h264parse config-interval=-1");
    }
    // The pattern string is appended as it stands, so it must be valid videotestsrc property
    // syntax.
    QString description = QStringLiteral("videotestsrc name=pattern is-live=true ") +
                          QString::fromUtf8(self->pattern);
    if (sourceCaps)
        description += QStringLiteral(" ! capsfilter name=made ! timeoverlay name=label "
                                      "halignment=left valignment=bottom font-desc=\"Sans 24\"") +
                       tail;
    GError *raw = nullptr;
    // TRUE ghosts the unlinked src pad of the last element as the bin's "src", which
    // startProducing links to the offer.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &raw);
    GErrorPtr error(raw);
    if (!bin) {
        qCWarning(lcDiscovery) << "The described camera cannot be made:"
                               << (error ? error->message : "unknown reason");
        return nullptr;
    }
    // Sinks the floating reference, so the returned pointer owns the bin.
    GstElementPtr producer(GST_ELEMENT(gst_object_ref_sink(bin)));
    GstElementPtr pattern(gst_bin_get_by_name(GST_BIN(bin), "pattern"));
    testmarks::addPictureMarks(pattern.get());
    // The caps and label are set as properties instead of being written into the description, so
    // their text never has to be parse syntax.
    if (sourceCaps) {
        GstElementPtr made(gst_bin_get_by_name(GST_BIN(bin), "made"));
        g_object_set(made.get(), "caps", sourceCaps.get(), nullptr);
        GstElementPtr label(gst_bin_get_by_name(GST_BIN(bin), "label"));
        g_object_set(label.get(), "text", self->label, nullptr);
    }
    if (converted) {
        GstElementPtr filter(gst_bin_get_by_name(GST_BIN(bin), "converted"));
        g_object_set(filter.get(), "caps", converted.get(), nullptr);
    }
    return producer;
}

bool startProducing(OrvendelOfferingSource *self)
{
    // A null choice still builds the bare source; negotiation failure is left to stream start.
    GstCapsPtr chosen = chooseFormat(self);
    if (chosen) {
        GCharPtr text(gst_caps_to_string(chosen.get()));
        qCDebug(lcDiscovery) << "Described camera" << self->label << "delivers" << text.get();
    } else {
        qCInfo(lcDiscovery) << "Described camera" << self->label
                            << "offers nothing downstream takes";
    }
    GstElementPtr producer = makeProducer(self, chosen.get());
    if (!producer)
        return false;
    // The bin takes its own reference; the local pointer's reference is dropped on return.
    if (!gst_bin_add(GST_BIN(self), producer.get()))
        return false;
    // A borrowed pointer; the bin holds the ownership.
    self->producer = producer.get();
    GstPadPtr out(gst_element_get_static_pad(producer.get(), "src"));
    GstPadPtr in(gst_element_get_static_pad(self->offer, "sink"));
    // Not checked here: a format nobody takes fails when the stream
    // starts, as a device's does.
    if (gst_pad_link_full(out.get(), in.get(), GST_PAD_LINK_CHECK_NOTHING) != GST_PAD_LINK_OK)
        return false;
    return true;
}

void stopProducing(OrvendelOfferingSource *self)
{
    if (!self->producer)
        return;
    // Cleared first, so a repeated call returns early.
    GstElement *producer = std::exchange(self->producer, nullptr);
    // The producer is brought to NULL before removal, so its threads stop before the bin drops it.
    gst_element_set_state(producer, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(self), producer);
}

GstStateChangeReturn offeringChangeState(GstElement *element, GstStateChange transition)
{
    OrvendelOfferingSource *self = asOffering(element);
    // The inside is rebuilt on each start, because only then is downstream linked and its wanted
    // caps known. It is made before chaining up so the parent bin moves it to PAUSED with the
    // rest.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        stopProducing(self);
        if (!startProducing(self)) {
            GST_ELEMENT_ERROR(element, CORE, NEGOTIATION,
                              ("The described camera could not be started."), (nullptr));
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(offering_source_parent_class)->change_state(element, transition);
    // The inside is removed after the parent has taken the children down to READY.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        stopProducing(self);
    return result;
}

void offeringFinalize(GObject *object)
{
    OrvendelOfferingSource *self = asOffering(GST_ELEMENT(object));
    // offered is never null; init sets it to empty caps and makeOfferingSource replaces it.
    gst_caps_unref(self->offered);
    g_free(self->label);
    // offer and producer are not freed here, because the bin owns them.
    g_free(self->pattern);
    G_OBJECT_CLASS(offering_source_parent_class)->finalize(object);
}

void offering_source_class_init(OrvendelOfferingSourceClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = offeringFinalize;
    GST_ELEMENT_CLASS(klass)->change_state = offeringChangeState;
}

void offering_source_init(OrvendelOfferingSource *self)
{
    // An empty set here lets finalize unref it even if no caps were ever given.
    self->offered = gst_caps_new_empty();
    self->label = nullptr;
    self->pattern = nullptr;
    self->offer = nullptr;
    self->producer = nullptr;
}

// ---- The camera ----------------------------------------------------------------

class DescribedCamera : public GstCaptureDevice
{
public:
    DescribedCamera(CameraListing listing, QString uniqueID)
        : m_listing(std::move(listing)), m_uniqueID(std::move(uniqueID))
    {}

    QString uniqueID() const override { return m_uniqueID; }
    QString localizedName() const override { return m_listing.name; }
    MediaType mediaType() const override { return MediaType::video; }

    Result<GstElementPtr> createElement() const override
    {
        // Every element gets its own offering source, with the same moving SMPTE pattern.
        Result<GstElementPtr> made = makeOfferingSource(m_listing.caps.get(), m_listing.name,
                                                        "pattern=smpte horizontal-speed=4");
        if (made)
            gst_element_set_name(made.value().get(),
                                 m_uniqueID.toUtf8().replace(':', '-').constData());
        return made;
    }

    GstCapsPtr capabilities() const override
    {
        // A copy, so callers cannot change the listing's caps.
        return GstCapsPtr(gst_caps_copy(m_listing.caps.get()));
    }

private:
    CameraListing m_listing;
    QString m_uniqueID;
};

} // namespace

Result<GstElementPtr> makeOfferingSource(const GstCaps *offered, const QString &label,
                                         const char *pattern)
{
    ensureGstreamer();
    // Rejects null, empty and ANY caps, since an offer must name concrete formats.
    if (!offered || gst_caps_is_empty(offered) || gst_caps_is_any(offered))
        return CaptureFailure{QStringLiteral("The described camera offers no format.")};
    GstElementPtr offer(gst_element_factory_make("capsfilter", "offer"));
    if (!offer)
        return CaptureFailure{QStringLiteral("The described camera cannot be made.")};
    // Gives offer a reference of its own next to the one gst_bin_add gives the bin.
    gst_object_ref_sink(offer.get());
    g_object_set(offer.get(), "caps", offered, nullptr);

    auto *self = reinterpret_cast<OrvendelOfferingSource *>(
        g_object_new(offering_source_get_type(), nullptr));
    GstElementPtr bin(GST_ELEMENT(gst_object_ref_sink(self)));
    // gst_caps_replace takes a reference on the caller's caps and drops the empty caps set in
    // init.
    gst_caps_replace(&self->offered, const_cast<GstCaps *>(offered));
    self->label = g_strdup(label.toUtf8().constData());
    self->pattern = g_strdup(pattern ? pattern : "");
    self->offer = offer.get();
    gst_bin_add(GST_BIN(self), offer.get());
    GstPadPtr target(gst_element_get_static_pad(offer.get(), "src"));
    // The bin's only src pad is a ghost of the offer's src, so downstream negotiates against the
    // offered caps.
    GstPad *ghost = gst_ghost_pad_new("src", target.get());
    if (!ghost || !gst_element_add_pad(bin.get(), ghost))
        return CaptureFailure{QStringLiteral("The described camera cannot be made.")};
    return bin;
}

CaptureDevicePtr describedCamera(CameraListing listing, const QString &uniqueID)
{
    return std::make_shared<DescribedCamera>(std::move(listing), uniqueID);
}

Result<CaptureDevicePtr> describedCamera(const QString &listingPath)
{
    // Read and parse failures are passed through as they are.
    Result<CameraListing> listing = readCameraListing(listingPath);
    if (!listing)
        return listing.failure();
    // The ID keeps the file name up to its first dot, so "c920.v4l2.txt" gives
    // "test:listing-c920".
    return describedCamera(std::move(listing.value()),
                           QStringLiteral("test:listing-") +
                               QFileInfo(listingPath).fileName().section(QLatin1Char('.'), 0, 0));
}

} // namespace orvendel
