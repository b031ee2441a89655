#pragma once

#include "capture/capacity_estimate.h"
#include "media/gst_handles.h"

#include <QSize>
#include <QString>

namespace orvendel {

// What the H.264 encoders of all running recorders share: the cores of this
// machine and how many pixels per second they are asked to encode together.
struct EncoderLoad
{
    double totalPixelRate = 0; // pixels per second over every recorder
    int encoders = 1;          // recorders that will encode at the same time
    int cores = 1;
    // This computer's measured encoder throughput and the load beside the
    // recording; none before the first measurement.
    std::optional<CapacityMeasurement> measured;
};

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

// Chooses settings for one picture of size at fps, given what all recorders
// encode together, so that every encoder keeps real time: the slowest
// measured preset that fits beside the other load (the fastest when none
// does), or, before any measurement, a preset from the pixels per core; and
// a bitrate that follows the picture's pixel rate.
EncoderSettings chooseEncoderSettings(const QString &factory, bool hardware, QSize size, double fps,
                                      const EncoderLoad &load);

// The H.264 encoder this machine uses: a hardware encoder that really encodes
// a test frame (VA-API, NVENC, V4L2 memory-to-memory), else x264enc. Probed
// once per process and logged; safe from any thread.
struct H264Encoder
{
    QString factory;
    bool hardware = false;
};
H264Encoder h264Encoder();

// A new encoder element configured with settings.
GstElementPtr makeH264Encoder(const EncoderSettings &settings);

// The same settings as gst-launch-1.0 properties (for the reference
// pipelines of the benchmark).
QString encoderLaunchProperties(const EncoderSettings &settings);

// The load of every recorder that currently holds a running session.
// Sessions register their picture's pixel rate while they run; the capacity
// estimate tells the load measured beside them. current() carries this
// computer's measured throughput once it is known.
namespace EncoderLoadRegistry {
void add(double pixelRate);
void remove(double pixelRate);
void setOtherLoad(double share);
EncoderLoad current();
} // namespace EncoderLoadRegistry

} // namespace orvendel
