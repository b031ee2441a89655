// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"
#include "media/gst_handles.h"
#include "media/media_file_info.h"
#include "media/quicktime_movie.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

namespace orvendel {

// The encoder settings of the burned-in movie: x264's own speed preset and a
// constant-quality factor. The export is what the user waits for after Stop,
// so the fastest preset is used at a factor that keeps the picture outside
// the logo faithful. Measured on camera-like 1080p30 recordings: SSIM 0.989
// against the recording for "ultrafast" at 23, the same as "veryfast" at 18,
// for less than half the processor time of the whole export (encoding alone
// about a fifth); the price is a file about 1.5 times as large.
struct LogoExportEncoding
{
    static constexpr const char *speedPreset = "ultrafast";
    static constexpr int quality = 23; // x264 CRF
    static constexpr int keyframeInterval = 250;
};

// Where the compressed samples of a recording come from when the export
// follows the recording while it is written, in place of the finished
// file's demuxer.
class LogoExportFeed
{
public:
    struct Stream
    {
        quint32 track = 0;
        GstCapsPtr caps; // video/x-h264 (avc) or the sound's, fixed
    };
    // Hands one sample (taken) to the export; false when the export takes
    // no more.
    using Push = std::function<bool(quint32 track, GstBuffer *sample)>;

    virtual ~LogoExportFeed() = default;
    virtual std::vector<Stream> streams() const = 0;
    // Runs on a thread of its own while the export runs: pushes every
    // sample of the recording in file order, waiting for the recorder as
    // needed, and returns when all are pushed (no text) or when it cannot go
    // on (the reason). Returns soon after cancel().
    virtual std::optional<QString> run(const Push &push) = 0;
    virtual void cancel() = 0;
    // The recording's length in seconds once it is finished; 0 before.
    virtual double durationSeconds() const = 0;
};

// One transcode: the recording is demuxed and decoded, made upright, the logo
// is blended over every frame, the picture is encoded to H.264 and the audio
// tracks are copied unchanged into a QuickTime movie at target, with a
// timecode track starting where the recording's does.
struct LogoExportJob
{
    QString source;
    QString target;
    LogoOverlay overlay;        // has an image
    QTransform orientation;     // the recording's preferred transform
    QSize upright;              // the picture's size once upright
    double frameDuration = 0;   // seconds, > 0
    double durationSeconds = 0; // the recording's, > 0
    // The recording's start timecode, given again to the first picture so
    // that the movie keeps a timecode track that lines up with the take.
    std::optional<MovieTimecode> timecode;
    // When set, the samples come from here rather than from source, which
    // is then still being written; durationSeconds may be 0.
    LogoExportFeed *feed = nullptr;
    // The priority of the export's threads (a nice value), and the
    // encoder's threads (0: as many as it likes).
    int niceness = 10;
    int encoderThreads = 0;
};

// The frame duration of the burned-in movie, in seconds: the track's shortest
// frame when known, otherwise one frame of its nominal rate (30 when
// unknown) in 1/60000 s units.
double exportFrameDuration(const VideoTrackInfo &track);

// The text shown when this machine lacks what the transcode needs.
QString logoExportUnsupportedText();

// Runs the transcode on the calling thread and returns when the target is
// complete (no text) or has failed (the reason). progress, when given, is
// called on the calling thread a few times per second with the fraction done.
std::optional<QString> runLogoExport(const LogoExportJob &job,
                                     const std::function<void(double)> &progress = {});

// Which videoflip direction makes a picture with this preferred transform
// upright (GstVideoOrientationMethod); none when the transform is no quarter
// turn or mirror.
std::optional<int> videoFlipMethod(const QTransform &transform);

} // namespace orvendel
