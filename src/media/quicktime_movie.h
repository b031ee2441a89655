// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvendel {

// The start timecode of a movie's timecode track, as an editor reads it to
// line the take's files up: the frame count of its one sample, counted at
// timescale / frameDuration frames per second.
struct MovieTimecode
{
    quint32 flags = 0;         // 1 drop frame, 2 wraps at 24 hours, 4 negative, 8 counter
    quint32 timescale = 0;     // ticks per second
    quint32 frameDuration = 0; // ticks per frame
    quint8 framesPerSecond = 0;
    quint32 startFrame = 0; // frames since 00:00:00:00

    bool dropFrame() const { return flags & 1; }
    friend bool operator==(const MovieTimecode &, const MovieTimecode &) = default;
};

// Reads the movie header and the timecode track of a QuickTime movie without
// decoding anything. Every function answers none (or false) for a file that
// is not a readable movie, rather than guessing.
namespace QuickTimeMovie {

// The first timecode track's description and start frame.
std::optional<MovieTimecode> readTimecode(const QString &path);

// The movie header's creation time, in seconds since 1904-01-01 00:00 UTC.
std::optional<quint64> readCreationTime(const QString &path);

// Writes creation (seconds since 1904) into the movie header, every track
// header and every media header, in place. The file's size does not change.
bool writeCreationTime(const QString &path, quint64 creation);

} // namespace QuickTimeMovie

} // namespace orvendel
