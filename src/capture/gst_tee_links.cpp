// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_tee_links.h"

#include "platform/logging.h"

#include <utility>

namespace orvendel {

namespace {

// The input the end-of-stream goes into; owned by the idle probe that sends
// it.
struct EndData
{
    GstPadPtr input;
};

// Runs once the tee's pad is idle, so no buffer is mid-push. Unlinking comes before end-of-stream
// so the tee sends nothing more into an input that has already ended. Returning
// GST_PAD_PROBE_REMOVE drops the probe, which frees its EndData.
GstPadProbeReturn unlinkAndEnd(GstPad *teePad, GstPadProbeInfo *, gpointer data)
{
    auto *end = static_cast<EndData *>(data);
    // Null when the pad has no peer any more; then only end-of-stream is sent.
    GstPadPtr peer(gst_pad_get_peer(teePad));
    if (peer)
        gst_pad_unlink(teePad, peer.get());
    gst_pad_send_event(end->input.get(), gst_event_new_eos());
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

void GstTeeLinks::add(GstElementPtr tee, GstPadPtr input)
{
    // teePad starts null; link() sets it, and that marks the link as made.
    m_links.push_back({std::move(tee), std::move(input), nullptr});
}

bool GstTeeLinks::link()
{
    for (Link &link : m_links) {
        // Links already made are skipped, so calling link() again never requests a second pad for
        // the same input.
        if (link.teePad)
            continue;
        link.teePad.reset(gst_element_request_pad_simple(link.tee.get(), "src_%u"));
        if (!link.teePad || gst_pad_link(link.teePad.get(), link.input.get()) != GST_PAD_LINK_OK) {
            qCWarning(lcCapture) << "The recording cannot be linked to the capture.";
            return false;
        }
    }
    return true;
}

void GstTeeLinks::end()
{
    for (Link &link : m_links) {
        if (!link.teePad) {
            // With no tee pad there is nothing to wait for, so the input ends at once and its
            // muxer can still finish.
            gst_pad_send_event(link.input.get(), gst_event_new_eos());
            continue;
        }
        // Each probe gets its own EndData holding a reference to the input; the destroy callback
        // deletes it when the probe goes.
        gst_pad_add_probe(link.teePad.get(), GST_PAD_PROBE_TYPE_IDLE, &unlinkAndEnd,
                          new EndData{link.input},
                          [](gpointer p) { delete static_cast<EndData *>(p); });
    }
}

void GstTeeLinks::unlink()
{
    for (Link &link : m_links) {
        if (!link.teePad)
            continue;
        GstPadPtr peer(gst_pad_get_peer(link.teePad.get()));
        if (peer)
            gst_pad_unlink(link.teePad.get(), peer.get());
        gst_element_release_request_pad(link.tee.get(), link.teePad.get());
        // Clearing the pad makes a second unlink(), as from the destructor, skip this link.
        link.teePad.reset();
    }
}

} // namespace orvendel
