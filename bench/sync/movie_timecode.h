// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

namespace orvendel {

// The start timecode of a QuickTime movie as the sync benchmark reads it
// (its own type: the media library has a MovieTimecode of its own, and
// both are linked into the sync test), read from its timecode track
// (the 'tmcd' sample description and the track's first sample, a frame
// counter). Read straight from the file: GStreamer's demuxer skips that
// track, and editors read it this way.
struct SyncTimecode
{
    quint32 frameNumber = 0;   // frames since midnight
    quint32 timescale = 0;     // of the description, e.g. 30000
    quint32 frameDuration = 0; // in timescale units, e.g. 1000 (30 fps) or 1001
    int framesPerSecond = 0;   // the counter's base, e.g. 30
    bool dropFrame = false;

    // The instant the timecode names, in seconds since midnight.
    double seconds() const;
    // "HH:MM:SS:FF" (";FF" for drop-frame counting).
    QString text() const;
};

// Empty with *error when the file cannot be read or has no timecode track.
std::optional<SyncTimecode> readMovieTimecode(const QString &path, QString *error = nullptr);

} // namespace orvendel
