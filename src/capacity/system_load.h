// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <optional>

namespace orvendel {

// Shares of all processors (0..1) busy over an interval.
struct LoadSample
{
    double total = 0; // every program, this one included
    double own = 0;   // this program
};

// How busy the processors were over the next interval. None where the system
// does not tell. Blocks for interval: call it off the main thread.
std::optional<LoadSample> sampleSystemLoad(std::chrono::milliseconds interval);

} // namespace orvendel
