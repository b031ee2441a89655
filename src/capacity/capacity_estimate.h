// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "format/take_format.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvendel {

// What this computer's H.264 encoder was measured to do at one picture size
// and preset.
struct EncoderThroughput
{
    QSize size;
    QString preset;                // x264 speed preset; empty for a hardware encoder
    double cpuSecondsPerFrame = 0; // the encoder's own processor time per picture
    double framesPerSecond = 0;    // pictures per second of the whole computer, encodes in parallel
};

// The measured figures of one encoder on one computer.
struct EncoderThroughputTable
{
    QString encoder; // GStreamer element name
    bool hardware = false;
    int cores = 1; // processors the measurement ran on
    QList<EncoderThroughput> cells;

    bool isEmpty() const { return cells.isEmpty(); }
    // The measured presets, slowest (best pictures) first.
    QStringList presets() const;
    // The figure for preset at size: the cell of the nearest measured size,
    // scaled by the number of pixels (an encoder's work follows them).
    std::optional<EncoderThroughput> at(const QString &preset, QSize size) const;
};

// Measured capacity and how busy the computer is besides.
struct CapacityMeasurement
{
    EncoderThroughputTable table;
    // Shares of all processors (0..1) busy before recording: other programs,
    // and this program's capture, previews, meters and screen grab for the
    // views measured (which grows and shrinks with their pixels).
    double otherLoad = 0;
    double captureLoad = 0;
};

// One perspective as the encoder sees it.
struct CapacityView
{
    QString resolution; // "720p", "1080p", "4K"
    QSize size;
    double fps = take::frameRate;
};

// The pictures of a resolution label; 720p for anything unknown.
QSize capacityViewSize(const QString &resolution);

// The share of all processors that recording may take together with the
// other load. Above it the encoders fall behind now and then: the content of
// real cameras costs more than the measured pattern, and sound encoding,
// muxing and writing come on top of the load seen before recording.
inline constexpr double capacityBudget = 0.85;

struct CapacityEstimate
{
    bool fits = false;
    QString preset;         // slowest preset that fits; the fastest when none does
    double encodeShare = 0; // the views' encoding at that preset, share of the computer
    double otherLoad = 0;
    double captureLoad = 0;
    QString warning; // empty when it fits: what would fit instead
};

// Whether views fit this computer: the slowest measured preset whose
// encoding, beside the other load, stays within the budget, each encoder
// also within the processors it may use. When none fits, the warning names
// what would: fewer views at the same sizes, or all views at a smaller size
// (with fewer or smaller views, their capture and previews cost less too).
CapacityEstimate estimateCapacity(const QList<CapacityView> &views,
                                  const CapacityMeasurement &measurement);

// Burning a logo into a view while it is recorded: its recording read back,
// decoded, the logo blended in and encoded again with x264 "ultrafast" at
// constant quality. Measured for 1080p30 test-camera pictures on the
// two-core reference machine: about 3.3 times the processor time of the
// recording's own "ultrafast" encoding (0.32 against 0.096 processor
// seconds per second of video; decoding is 0.08 of it).
inline constexpr double logoFollowCost = 3.3;

struct LogoFollowEstimate
{
    // Whether the logos are burned in while recording. They run below
    // capture's priority and take what capture leaves, so the test is that
    // the recording itself fits within the budget; what they cannot do
    // during the take is done after it.
    bool room = false;
    double share = 0; // their work, share of all processors (0 when unknown)
    double left = 0;  // the share recording leaves
    QString logText;  // one line for the application's log
};

// Whether logoViews, views with a logo among those of estimate, may be
// burned in while recording. Without a measurement, yes.
LogoFollowEstimate estimateLogoFollow(const QList<CapacityView> &logoViews,
                                      const CapacityEstimate &estimate,
                                      const CapacityMeasurement &measurement);

// The threads one of encoders parallel encoders gets on cores processors.
int encoderThreads(int cores, int encoders);

// One line for the take's log, e.g. "Capacity: five views at 1080p need
// about 62% of this computer with x264enc ultrafast, beside capture and
// previews 12% and other programs 6% (measured): fits".
QString capacityLogText(const QList<CapacityView> &views, const CapacityMeasurement &measurement,
                        const CapacityEstimate &estimate);

} // namespace orvendel
