#pragma once

#include <QString>

namespace orvendel {

// What a recorder knows about a file it finished, for the take's log: the
// pictures written, the pictures its constant-rate stage repeated (the
// source was late) or dropped (it ran early) while the file was written,
// and the start timecode of the file's first picture.
struct FileSummary
{
    qint64 framesWritten = 0;
    qint64 framesRepeated = 0;
    qint64 framesDropped = 0;
    QString startTimecode; // "HH:MM:SS:FF"; empty when the file has none

    friend bool operator==(const FileSummary &, const FileSummary &) = default;
};

} // namespace orvendel
