// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

namespace orvendel {

// Repairs the fragment headers of a fragmented movie on their way to its
// file: qtmux can leave a sound run without its samples' sizes and durations
// (see repairMovieFragmentHeader), which are put back before the header
// reaches the disk, at the same size. pad: the file sink's input, where each
// header comes whole in one buffer.
//
// Threads: the probe runs on the streaming thread that feeds pad, and keeps
// no state.
void installFragmentHeaderRepair(GstPad *pad);

} // namespace orvendel
