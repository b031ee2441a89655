// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/capacity_estimate.h"
#include "encoding/encoder_settings.h"
#include "format/take_format.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orvendel {

// How the encoder's throughput is measured: at each size and preset, as
// many encodes at once as the recorders would run on a full machine, each
// with the threads the recorder gives it then (one per processor), fed
// pictures made beforehand so that only the encoder is timed.
struct ThroughputPlan
{
    struct Cell
    {
        QSize size;
        QString preset; // ignored for a hardware encoder
    };
    // The sizes and presets the recorders use. 4K is measured at the
    // fastest preset only: slower ones cost seconds to measure and fit only
    // on computers where the 1080p figures, scaled, tell as much.
    QList<Cell> cells = {{take::resolutionLadder[0].size, QStringLiteral("veryfast")},
                         {take::resolutionLadder[0].size, QStringLiteral("superfast")},
                         {take::resolutionLadder[0].size, QStringLiteral("ultrafast")},
                         {take::resolutionLadder[1].size, QStringLiteral("veryfast")},
                         {take::resolutionLadder[1].size, QStringLiteral("superfast")},
                         {take::resolutionLadder[1].size, QStringLiteral("ultrafast")},
                         {take::resolutionLadder[2].size, QStringLiteral("ultrafast")}};
    int parallel = 0;     // encodes at once; 0: one per processor
    int warmupFrames = 2; // not timed: the encoder sets itself up on the first
    int minFrames = 4;    // timed pictures per encode, at least...
    int maxFrames = 60;   // ...and at most
    std::chrono::milliseconds cpuPerEncode{150}; // an encode stops after this much processor time
    std::chrono::milliseconds wallLimit{3000};   // or after this long, busy computer or not
};

// Measures encoder with plan: processor time and pictures per second of
// every size and preset. Cells the encoder could not encode are left out.
// Takes seconds: never on the main thread.
EncoderThroughputTable measureEncoderThroughput(const H264Encoder &encoder,
                                                const ThroughputPlan &plan = {});

// What a measurement holds for: this processor model and count, this
// GStreamer and this encoder, measured this way.
QString throughputCacheKey(const H264Encoder &encoder);
// The cache file under the user's cache folder.
QString defaultThroughputCachePath();
// The table cached under key at path; none when there is none or it does not
// read as a measurement.
std::optional<EncoderThroughputTable> loadThroughputCache(const QString &path, const QString &key);
// Stores table under key, keeping the other machines' tables of the file.
bool saveThroughputCache(const QString &path, const QString &key,
                         const EncoderThroughputTable &table);

// This computer's table for the encoder the recorders use: the one already
// known, else the cached one, else measured now (seconds) and cached. One
// caller measures at a time; the others wait for its result. Never on the
// main thread.
EncoderThroughputTable machineThroughput();
// The table known or cached, without measuring; none before the first
// measurement on this computer.
std::optional<EncoderThroughputTable> knownMachineThroughput();

} // namespace orvendel
