// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

namespace orvendel {

// Adds a pad probe that calls Method on owner:
//   addPadProbe<&Branch::handleVideo>(pad, GST_PAD_PROBE_TYPE_BUFFER, this);
// with GstPadProbeReturn Branch::handleVideo(GstPadProbeInfo *). The owner is
// borrowed: it must outlive the probe, which holds while the pad can still
// stream (take the element to NULL or remove the probe before the owner goes).
template <auto Method, typename Owner>
gulong addPadProbe(GstPad *pad, GstPadProbeType mask, Owner *owner)
{
    return gst_pad_add_probe(
        pad, mask,
        [](GstPad *, GstPadProbeInfo *info, gpointer self) -> GstPadProbeReturn {
            return (static_cast<Owner *>(self)->*Method)(info);
        },
        owner, nullptr);
}

} // namespace orvendel
