#pragma once

#include <chrono>
#include <optional>

namespace orvendel {

// The share of all processors (0..1) that was busy over the next interval:
// this program's capture and previews and every other program. None where
// the system does not tell. Blocks for interval: call it off the main thread.
std::optional<double> sampleSystemLoad(std::chrono::milliseconds interval);

} // namespace orvendel
