// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace orvendel {

// A movie this application was writing when it stopped without finishing
// it: a fragmented QuickTime movie (an index for its first second, then one
// fragment after another) never rewritten into a regular one, or a file cut
// off before even its first index.
namespace InterruptedMovie {

enum class State {
    regular,    // a finished movie, or no movie at all: nothing to do
    fragmented, // can be finished
    noIndex,    // cut off before its first index: nothing in it can be read
};

State stateOf(const QString &path);

struct Finished
{
    double seconds = 0; // the length of the finished movie
    int tracks = 0;     // video, sound and timecode tracks, as in the original
    int pictureTracks = 0;
    int soundTracks = 0;
    int fragmentsKept = 0;
    qint64 bytesLeftOut = 0; // the fragment being written when it stopped
};

// Writes target: the samples of source (its first index and every whole
// fragment after it) as a regular movie with the same tracks and one index
// at its end, without decoding anything. The fragment being written when the
// recording stopped is left out. source is only read. Returns the reason
// when it cannot. Blocks while it copies: never on the main thread.
std::variant<Finished, QString> finish(const QString &source, const QString &target);

} // namespace InterruptedMovie

} // namespace orvendel
