// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

#include <QSize>
#include <QString>

#include <optional>

namespace orvendel {

// How one recording's H.264 encoder is set up.
struct EncoderSettings
{
    QString factory; // GStreamer element name, e.g. "x264enc"
    bool hardware = false;
    QString speedPreset;     // x264 only
    bool zeroLatency = true; // x264 only
    int threads = 0;         // x264 only; 0 = the encoder's own choice
    int bitrateKbps = 0;
    int keyIntMax = 0; // frames between key frames
};

// The H.264 encoder this machine uses: a hardware encoder that really encodes
// a test frame (VA-API, NVENC, V4L2 memory-to-memory), else x264enc. Probed
// once per process and logged; safe from any thread. The first call waits
// for the probe (seconds at most): never on the main thread.
struct H264Encoder
{
    QString factory;
    bool hardware = false;
};
H264Encoder h264Encoder();
// The encoder the probe found, without waiting for it: none until it ended.
std::optional<H264Encoder> probedH264Encoder();
// x264enc, the encoder used where no hardware encoder passed the probe.
H264Encoder softwareH264Encoder();

// The settings of encoder at speedPreset with threads, for a picture of size
// at fps: a bitrate that follows the picture's pixel rate (faster presets
// compress less and get more bits), a key frame every two seconds, zero
// latency.
EncoderSettings encoderSettings(const H264Encoder &encoder, const QString &speedPreset, int threads,
                                QSize size, double fps);
// settings for another picture: its encoder, preset and threads, with the
// bitrate and key-frame distance of size at fps.
EncoderSettings encoderSettingsForPicture(const EncoderSettings &settings, QSize size, double fps);

// A new encoder element configured with settings.
GstElementPtr makeH264Encoder(const EncoderSettings &settings);

// The same settings as gst-launch-1.0 properties (for the reference
// pipelines of the benchmark).
QString encoderLaunchProperties(const EncoderSettings &settings);

} // namespace orvendel
