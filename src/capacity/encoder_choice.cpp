// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/encoder_choice.h"

#include <algorithm>

namespace orvendel {

namespace {

// Before any measurement: x264's presets roughly double in cost per step;
// these thresholds keep a core below about half its capacity at the preset
// chosen, which leaves room for capture, previews and the other encoders.
QString guessedPreset(double pixelsPerCore)
{
    if (pixelsPerCore > 40e6)
        return QStringLiteral("ultrafast");
    if (pixelsPerCore > 15e6)
        return QStringLiteral("superfast");
    return QStringLiteral("veryfast");
}

double fpsOf(const CapacityView &view)
{
    return view.fps > 0 ? view.fps : take::frameRate;
}

} // namespace

QList<EncoderSettings> chooseEncoderSettings(const H264Encoder &encoder,
                                             const QList<CapacityView> &views,
                                             const std::optional<CapacityEstimate> &estimate,
                                             int cores)
{
    cores = std::max(1, cores);
    QString preset;
    if (!encoder.hardware && estimate)
        preset = estimate->preset;
    if (preset.isEmpty()) {
        double pixelRate = 0;
        for (const CapacityView &view : views)
            pixelRate += double(view.size.width()) * double(view.size.height()) * fpsOf(view);
        preset = guessedPreset(pixelRate / cores);
    }
    const int threads = encoderThreads(cores, int(views.size()));
    QList<EncoderSettings> settings;
    for (const CapacityView &view : views)
        settings.append(encoderSettings(encoder, preset, threads, view.size, fpsOf(view)));
    return settings;
}

} // namespace orvendel
