#pragma once

#include "recording/file_summary.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvendel {

// Whether a view lost pictures in a take, and how the studio words it.
//
// A view lost pictures when its recorder warned while recording that it was
// losing frames, when its file ends short of the pictures its length calls
// for (more than one missing), or when its repeats and drops over the whole
// file reach the share at which the recorder's warning counts a view as
// keeping up again, and are more than a few pictures. Fewer (a first
// picture that was late, a camera settling) are what any source does on an
// idle computer: they stay in the log's and the manifest's counts and do
// not turn a take that kept up into one with warnings.
bool lostPictures(bool warnedWhileRecording, const std::optional<FileSummary> &summary);

// Pictures the file should hold and does not, beyond one at the end.
qint64 missingPictures(const FileSummary &summary);
// The repeats that are lost pictures: not those a slower camera calls for.
qint64 lostRepeats(const FileSummary &summary);

// The pictures a file should hold: what its length calls for, or what it
// holds when that is more (or when its length could not be counted).
qint64 picturesOfFile(const FileSummary &summary);

// "36 of 450 pictures repeated", "36 of 450 pictures repeated, 12 dropped,
// 20 missing", "20 of 450 pictures missing"; empty when nothing was lost.
QString pictureLossText(const FileSummary &summary);

// The card's live warning while a view loses frames, and once it has lost
// some (after it kept up again, or after its file ended).
QString losingFramesWarning();
QString lostFramesWarning();
bool isFramesWarning(const QString &interruption);

// The status line while views lose frames: "Screen is losing frames: …",
// "C2 and Screen are losing frames: …". views are in slot order; not empty.
QString losingFramesMessage(const QList<QString> &views);

// "C2", "C2 and Screen", "C1, C2 and Screen".
QString joinedViewNames(const QList<QString> &views);

} // namespace orvendel
