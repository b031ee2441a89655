// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/capacity_estimate.h"
#include "encoding/encoder_settings.h"

#include <QList>

#include <optional>

namespace orvendel {

// The settings each file of a take is encoded with, in the order of views:
// every file with encoder and one preset, each encoder with its share of
// cores, the bitrate following its view's picture.
//
// The preset is the one estimate names, the estimate of these views on this
// computer that the take's log states, so that the log names the preset in
// the files. Before the first measurement (no estimate), a hardware encoder,
// or an estimate without a preset: a preset from the pixels per core.
QList<EncoderSettings> chooseEncoderSettings(const H264Encoder &encoder,
                                             const QList<CapacityView> &views,
                                             const std::optional<CapacityEstimate> &estimate,
                                             int cores);

} // namespace orvendel
