// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

namespace orvendel {

// Runs every streaming thread of an export pipeline on a thread of its own
// at low priority: niceness 10 is below normal work and above idle; 19 is
// the lowest. The encoder's and decoder's worker threads are started
// from those threads and inherit it, so capture and the interface keep
// priority while a logo is burned in. The threads end with the export and
// never return to GStreamer's shared thread pool, where a recorder could
// pick them up.
void runAtLowPriority(GstBus *bus, int niceness = 10);

} // namespace orvendel
