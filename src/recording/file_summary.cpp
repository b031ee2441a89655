// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/file_summary.h"

#include "recording/picture_account.h"

namespace orvendel {

namespace {

// A stutter is more than a picture or two: a source that is late once or
// twice while the encoders start is no lost take, however short the file
// (two pictures are already 2 % of a three-second file).
constexpr qint64 fewestLost = 6;

} // namespace

bool fileKeptUp(const std::optional<FileSummary> &summary, bool warnedWhileRecording)
{
    if (warnedWhileRecording)
        return false;
    if (!summary)
        return true;
    if (summary->missingPictures() > 0)
        return false;
    const qint64 repeatedOrDropped = summary->lostRepeats() + summary->framesDropped;
    const qint64 pictures = summary->picturesOfFile();
    return pictures <= 0 || repeatedOrDropped < fewestLost ||
           repeatedOrDropped * PictureAccount::keepingUpOneIn < pictures;
}

} // namespace orvendel
