#pragma once

#include "format/take_format.h"

#include <QString>

#include <cmath>

namespace orvendel {

// What a recorder knows about a file it finished, counted from the pictures
// that went into it: how many its length calls for at its frame rate, how
// many it holds, how many of its pictures repeat the one before because the
// source had nothing new in time (a late camera, a busy computer), how many
// pictures the source delivered that never reached the file, and the longest
// stretch of the file without a new picture. A file that kept up has as many
// pictures as its length calls for (within one), none repeated or dropped,
// and no stretch longer than one picture.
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
    // Pictures missing or repeated: what the viewer of the file sees as lost.
    qint64 framesLost() const
    {
        const qint64 shown = framesWritten + framesHeld;
        const qint64 missing = framesExpected > shown + pendingAtEnd() ? framesExpected - shown : 0;
        return missing + framesRepeated - framesRepeatedBySource + framesDropped;
    }
    bool keptUp() const { return framesLost() == 0; }

    friend bool operator==(const FileSummary &, const FileSummary &) = default;
};

} // namespace orvendel
