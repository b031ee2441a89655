// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/capacity_estimate.h"

#include <optional>

namespace orvendel {

// What this computer can record: the encoder's throughput (measured once
// per computer and cached; the first time takes seconds) and how busy the
// processors are beside it, sampled over a second. None when the encoder
// could not be measured. Blocks: never on the main thread.
std::optional<CapacityMeasurement> measureMachineCapacity();

} // namespace orvendel
