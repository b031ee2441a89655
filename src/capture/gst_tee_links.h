// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <gst/gst.h>

#include <vector>

namespace orvendel {

// The links of one file's inputs to the capture's tees: for each input, a
// request pad of its tee linked to it, so that the capture, the preview and
// the meter run on while files come and go. A file ends through its
// inputs: once a tee is idle (between two buffers) its pad is unlinked and
// end-of-stream goes into the input, which the file's muxer then finishes
// with.
//
// Threads: add(), link() and unlink() on the session's thread; end() from
// the thread that ends the file, once; its idle probes run on the tees'
// streaming threads (or at once, when a tee is idle).
class GstTeeLinks
{
public:
    GstTeeLinks() = default;
    ~GstTeeLinks() { unlink(); }
    GstTeeLinks(const GstTeeLinks &) = delete;
    GstTeeLinks &operator=(const GstTeeLinks &) = delete;

    // An input to be fed by tee.
    void add(GstElementPtr tee, GstPadPtr input);
    // Requests a pad of each tee and links it to its input; false (logged)
    // when one cannot be linked.
    bool link();
    // Unlinks each input from its tee once the tee is idle, and sends
    // end-of-stream into it; an input never linked gets it at once.
    void end();
    // Unlinks the inputs now and gives the tees' pads back.
    void unlink();

private:
    struct Link
    {
        GstElementPtr tee;
        GstPadPtr input;
        GstPadPtr teePad;
    };
    std::vector<Link> m_links;
};

} // namespace orvendel
