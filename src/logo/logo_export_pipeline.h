#pragma once

#include "logo/logo_overlay.h"
#include "media/media_file_info.h"
#include "media/quicktime_movie.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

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
