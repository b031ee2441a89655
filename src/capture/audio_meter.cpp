// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/audio_meter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvendel {

// Accepts only interleaved 32-bit float PCM; on false, the held levels are left unchanged.
bool AudioMeter::analyse(const AudioBlock &block)
{
    if (!block.hasFormat || !block.hasData)
        return false;
    if (!block.isLinearPCM || block.bitsPerChannel != 32 || !block.isFloat ||
        block.isNonInterleaved)
        return false;
    const int channels = block.channelsPerFrame;
    // Trailing bytes that do not make a whole sample are dropped.
    const qsizetype sampleCount = block.data.size() / qsizetype(sizeof(float));
    // At least one whole frame is needed.
    if (channels <= 0 || sampleCount < channels)
        return false;

    // The samples are copied into a reusable float buffer, where they can be byte-swapped in
    // place.
    m_samples.resize(size_t(sampleCount));
    std::memcpy(m_samples.data(), block.data.constData(), size_t(sampleCount) * sizeof(float));
    // The data is read as little-endian; the swap is compiled only for big-endian hosts.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (float &sample : m_samples)
            sample = qFromLittleEndian(sample);
    }

    // A change in channel count starts over: held peaks of other channels
    // mean nothing for the new layout.
    if (m_highestPeaks.size() != size_t(channels)) {
        m_highestPeaks.assign(size_t(channels), floor);
        m_averages.assign(size_t(channels), floor);
    }

    // The sums and peaks start fresh for each block, while the highest peaks carry over from
    // earlier blocks.
    m_sums.assign(size_t(channels), 0.0);
    m_blockPeaks.assign(size_t(channels), 0.0f);
    // A trailing partial frame is ignored; skipped (non-finite) samples
    // still count in the frame total.
    const qsizetype frames = sampleCount / channels;
    const float *sample = m_samples.data();
    for (qsizetype f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c, ++sample) {
            const float value = *sample;
            if (!std::isfinite(value))
                continue;
            m_sums[size_t(c)] += double(value) * double(value);
            const float magnitude = std::fabs(value);
            if (magnitude > m_blockPeaks[size_t(c)])
                m_blockPeaks[size_t(c)] = magnitude;
        }
    }

    for (size_t c = 0; c < size_t(channels); ++c) {
        const double rms = std::sqrt(m_sums[c] / double(frames));
        // Converts to decibels against full scale: an RMS of 0.5 gives about -6.02 dB; linearFloor
        // keeps log10 away from zero.
        const float level = float(20.0 * std::log10(std::max(rms, linearFloor)));
        m_averages[c] = ChannelLevel::clamped(level);
        const float peakLevel = 20.0f * std::log10(std::max(m_blockPeaks[c], float(linearFloor)));
        // The average is replaced on every block, but the peak only rises, until resetPeaks is
        // called.
        m_highestPeaks[c] = std::max(ChannelLevel::clamped(peakLevel), m_highestPeaks[c]);
    }
    return true;
}

void AudioMeter::resetPeaks()
{
    // Only the peaks drop to floor; the averages stay until the next block.
    std::fill(m_highestPeaks.begin(), m_highestPeaks.end(), floor);
}

// One level per channel; the list is empty before the first successful analyse.
QList<ChannelLevel> AudioMeter::levels() const
{
    QList<ChannelLevel> list;
    list.reserve(qsizetype(m_averages.size()));
    for (size_t i = 0; i < m_averages.size(); ++i) {
        ChannelLevel level;
        level.average = m_averages[i];
        level.peak = m_highestPeaks[i];
        list.append(level);
    }
    return list;
}

} // namespace orvendel
