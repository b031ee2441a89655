// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "format/take_format.h"
#include "recording/file_summary.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>

namespace orvendel {

// The pictures of one recorded file, counted as they go in: which are new
// and which repeat the one before (the source had nothing new in time), the
// pictures the source delivered that never went in, and the stretches
// without a new picture. Times are nanoseconds from the file's zero.
//
// It also watches the last few seconds: a file is "losing frames" once more
// than a small share of a window's pictures were repeated or dropped, and
// keeps up again once the share falls well below that. The two thresholds
// differ so a file on the edge does not flip back and forth with every
// late picture.
//
// No GStreamer types and no locking: the recording branch keeps it under
// its lock, and the tests drive it with plain numbers.
class PictureAccount
{
public:
    // How long the watch looks back: long enough that one late picture (a
    // camera's exposure change, a scheduling hiccup) stays under the
    // threshold, short enough that the user hears about it within seconds.
    static constexpr qint64 window = 3'000'000'000;
    // More than one picture in ten repeated or dropped over the window is a
    // stutter anyone sees; at 30 fps that is more than nine pictures in
    // three seconds.
    static constexpr double losingShare = 0.10;
    // Back under one in fifty (fewer than two pictures in three seconds):
    // keeping up again. A whole file at or above that share did not keep up
    // (see fileKeptUp()).
    static constexpr qint64 keepingUpOneIn = 50;
    static constexpr double keepingUpShare = 1.0 / keepingUpOneIn;

    // A change of the watch's verdict.
    struct Change
    {
        bool losing = false;
        int percent = 0;       // share of the window's pictures lost, 0-100
        qint64 lost = 0;       // keepingUp: pictures lost while it was losing
        qint64 durationNs = 0; // keepingUp: how long it was losing
    };

    // The recorder's report of a change, for the view and the take's log:
    // "Losing frames: 14% of pictures repeated or dropped in the last 3
    // seconds", "Keeping up again: 42 pictures lost in 6 seconds".
    static QString describe(const Change &change);

    explicit PictureAccount(int fpsN = take::frameRateN, int fpsD = take::frameRateD);
    void setRate(int fpsN, int fpsD);
    // A source slower than the file (fpsN/fpsD below the file's rate): the
    // share of repeats its rate calls for is no loss. 0 clears it.
    void setSourceRate(int fpsN, int fpsD);

    // A picture went into the file at fileTime; repeat when it is the one
    // before again, held when that repeat is written as a longer showing of
    // the picture before. Returns a change of the verdict, if any.
    std::optional<Change> picture(qint64 fileTime, bool repeat, bool held = false);
    // count pictures the source delivered around fileTime that did not go
    // into the file.
    std::optional<Change> dropped(qint64 fileTime, qint64 count);

    bool losing() const { return m_losing; }

    // The counts for a file of length ns (its end: the stop, or its last
    // picture's end when it ended on its own).
    FileSummary summary(qint64 length) const;
    // The end of the last picture that went in, from the file's zero.
    qint64 lastPictureEnd() const;

private:
    struct Entry
    {
        qint64 time = 0;
        qint64 pictures = 0; // pictures this entry stands for
        qint64 lost = 0;     // of them repeated or dropped
    };
    std::optional<Change> note(qint64 time, qint64 pictures, qint64 lost);
    qint64 frameDuration() const;

    // The share of the file's pictures that repeat by design.
    double sourceRepeatShare() const;

    int m_fpsN;
    int m_fpsD;
    int m_sourceFpsN = 0;
    int m_sourceFpsD = 1;
    qint64 m_written = 0;
    qint64 m_repeated = 0;
    qint64 m_held = 0;
    qint64 m_dropped = 0;
    std::optional<qint64> m_lastNew;  // time of the last new picture
    std::optional<qint64> m_lastTime; // time of the last picture
    qint64 m_longestGap = 0;

    std::deque<Entry> m_window;
    qint64 m_windowPictures = 0;
    qint64 m_windowLost = 0;
    bool m_losing = false;
    qint64 m_losingSince = 0;
    qint64 m_lostAtLosing = 0; // m_repeated + m_dropped when it started losing
    qint64 m_noted = 0;        // pictures the watch has seen, dropped ones included
    qint64 m_notedAtLosing = 0;
};

} // namespace orvendel
