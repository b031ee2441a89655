// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/machine_capacity.h"

#include "capacity/encoder_throughput.h"
#include "capacity/system_load.h"
#include "platform/logging.h"

namespace orvendel {

namespace {

// Long enough to average the previews' frame rhythm, short enough that the
// answer comes before most users press Record.
constexpr std::chrono::milliseconds loadSample{1000};

} // namespace

std::optional<CapacityMeasurement> measureMachineCapacity()
{
    CapacityMeasurement measurement;
    // The encoder's own processor time per picture: what the previews
    // take meanwhile does not count in it, so a first measurement made
    // with previews open is cached like any other.
    measurement.table = machineThroughput();
    if (measurement.table.isEmpty())
        return std::nullopt;
    // Sampled after any measurement, so that only the capture, the
    // previews and other programs are in it; this program's share is
    // what its views cost.
    const std::optional<LoadSample> load = sampleSystemLoad(loadSample);
    if (!load)
        qCInfo(lcCapture) << "The processors' load cannot be read; counted as none.";
    measurement.captureLoad = load ? load->own : 0;
    measurement.otherLoad = load ? load->total - load->own : 0;
    return measurement;
}

} // namespace orvendel
