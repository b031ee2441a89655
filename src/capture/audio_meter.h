// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/channel_level.h"
#include "capture/media_types.h"

#include <QList>

#include <vector>

namespace orvendel {

// The level analysis of one microphone stream: for every block of samples,
// the RMS level of each channel and the highest sample level since the last
// reset, both in dBFS within [-60, 0]. Not thread-safe: a recorder runs it
// on its own queue only.
class AudioMeter
{
public:
    static constexpr float floor = ChannelLevel::floor;
    // Below this linear level a signal counts as silence (-120 dB), so the
    // -60 floor is reached well before the logarithm runs away.
    static constexpr double linearFloor = 0.000001;

    // Analyses one block in one pass. Blocks in another format than 32-bit
    // float interleaved PCM, or without data, are ignored (false).
    bool analyse(const AudioBlock &block);
    // Sets every held peak to the floor, keeping the channel count.
    void resetPeaks();

    // One entry per channel: the latest average with its held peak.
    QList<ChannelLevel> levels() const;
    const std::vector<float> &averages() const { return m_averages; }
    const std::vector<float> &highestPeaks() const { return m_highestPeaks; }

private:
    std::vector<float> m_averages;
    std::vector<float> m_highestPeaks;
    // Per-block scratch, kept to avoid allocating on every block.
    std::vector<float> m_samples;
    std::vector<double> m_sums;
    std::vector<float> m_blockPeaks;
};

} // namespace orvendel
