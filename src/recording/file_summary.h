// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "format/take_format.h"

#include <QString>

#include <cmath>
#include <optional>

namespace orvendel {

// What a recorder knows about a file it finished, counted from the pictures
// that went into it: how many its length calls for at its frame rate, how
// many it holds, how many of its pictures repeat the one before because the
// source had nothing new in time (a late camera, a busy computer), how many
// pictures the source delivered that never reached the file, and the longest
// stretch of the file without a new picture. Whether the file kept up is
// fileKeptUp()'s verdict, below.
struct FileSummary
{
    qint64 framesExpected = 0;
    qint64 framesWritten = 0;
    qint64 framesRepeated = 0;
    qint64 framesDropped = 0;
    qint64 longestGapMs = 0; // longest time between two new pictures
    QString startTimecode;   // "HH:MM:SS:FF"; empty when the file has none
    // Of the repeats, those written as a longer showing of the picture
    // before rather than as pictures of their own: while the encoder is
    // behind, repeats are not encoded, so that the file keeps its length.
    qint64 framesHeld = 0;
    // Of the repeats, those a camera slower than the file calls for (a
    // 15 fps camera in a 30 fps file shows each of its pictures twice):
    // told when the camera was chosen, not lost.
    qint64 framesRepeatedBySource = 0;
    double sourceFps = 0; // that camera's rate; 0: the source kept the file's

    // How many pictures short of its length a file that kept up may end:
    // the constant-rate stage hands a picture on when the next one comes,
    // so one is pending at Stop, and with a slower camera one of each of
    // its pictures' repeats too.
    qint64 pendingAtEnd() const
    {
        return sourceFps > 0 ? qint64(std::ceil(take::frameRate / sourceFps)) : 1;
    }
    // Pictures the file should hold and does not, beyond those pending at
    // its end. Repeats held as longer showings of the picture before fill
    // their place in the file: they are repeats, not missing pictures.
    qint64 missingPictures() const
    {
        const qint64 shown = framesWritten + framesHeld;
        return framesExpected > shown + pendingAtEnd() ? framesExpected - shown : 0;
    }
    // The repeats that are lost pictures: not those a slower camera calls
    // for, which were told when it was chosen.
    qint64 lostRepeats() const
    {
        return framesRepeated > framesRepeatedBySource ? framesRepeated - framesRepeatedBySource
                                                       : 0;
    }
    // The pictures the file should hold: what its length calls for, or what
    // it holds when that is more (or when its length could not be counted).
    qint64 picturesOfFile() const
    {
        const qint64 shown = framesWritten + framesHeld;
        return framesExpected > shown ? framesExpected : shown;
    }
    // Pictures missing, repeated or dropped: what the viewer of the file
    // sees as lost.
    qint64 framesLost() const { return missingPictures() + lostRepeats() + framesDropped; }

    friend bool operator==(const FileSummary &, const FileSummary &) = default;
};

// Whether a file kept up: the one verdict the take's log, the view's card,
// the exit status of a recording from the command line and the take's end
// go by. A file did not keep up when its recorder warned while recording
// that it was losing frames, when it ends short of the pictures its length
// calls for, or when its repeats and drops over the whole file reach the
// share at which the recorder's warning counts a file as keeping up again
// (PictureAccount::keepingUpOneIn) and are more than a few pictures. Fewer
// (a first picture that was late, a camera settling) are what any source
// does on an idle computer: they stay in the log's and the manifest's
// counts and do not turn a take that kept up into one with warnings. A
// file without counts kept up unless its recorder warned.
bool fileKeptUp(const std::optional<FileSummary> &summary, bool warnedWhileRecording);

} // namespace orvendel
