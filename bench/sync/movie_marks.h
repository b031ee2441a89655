// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "movie_timecode.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvendel {

// What one finished movie shows of the test sources' sync marks: the white
// flash pictures and the onsets of the 1 kHz beeps, in seconds from the
// start of the movie (its presentation time, edit lists applied), found by
// decoding the file as a player does.
struct MovieMarks
{
    QString path;
    std::optional<SyncTimecode> timecode;
    double frameRate = 0;        // from the video's format; 0 when unknown
    qint64 frames = 0;           // pictures decoded
    double videoEnd = 0;         // end of the last picture
    bool hasAudio = false;       // an audio track was decoded
    double audioStart = 0;       // first decoded sample
    double audioEnd = 0;         // end of the last decoded sample
    std::vector<double> flashes; // start of each flash picture
    std::vector<double> beeps;   // first sample of each beep
    QString error;               // empty when the file was read to its end

    // A file time on the take's timeline: seconds since midnight of the
    // start timecode's day. Needs the timecode.
    double onTimeline(double fileTime) const { return timecode->seconds() + fileTime; }
};

// Where a flash or beep is told from the rest of the test picture and tone.
struct MarkThresholds
{
    // Mean picture luma (0-255, full range) from which a picture counts as
    // the flash; the test patterns stay well below.
    double flashLuma = 200;
    // Cycles at the beep's pitch in a row that make a beep.
    int beepCycles = 4;
    // Time without the beep's pitch before a beep, in seconds: a beep's own
    // later cycles are not new onsets.
    double beepGap = 0.3;
};

// Decodes the movie at path (video and, when present, audio) with GStreamer
// and finds its marks. Never throws; a failure is in error.
MovieMarks findMovieMarks(const QString &path, const MarkThresholds &thresholds = {});

} // namespace orvendel
