// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/encoder_choice.h"
#include "capture/media_types.h"

#include <QThread>

#include <algorithm>

namespace orvendel::test {

// The settings the studio gives each file of a take of views views at
// preset before anything is measured: what a recorder tested without the
// studio records with. Probes the encoder: not on the main thread of a
// program that must not wait.
inline EncoderSettings
unmeasuredFileEncoder(RecordingResolution preset = RecordingResolution::hd720, int views = 1)
{
    const QSize size = targetSize(preset);
    const QList<CapacityView> files(
        views, CapacityView{take::resolutionLabel(size), size, take::frameRate});
    return chooseEncoderSettings(h264Encoder(), files, std::nullopt,
                                 std::max(1, QThread::idealThreadCount()))
        .first();
}

} // namespace orvendel::test
