// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/movie_fragments.h"

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace orvendel {

// A movie the recorder is still writing, read as it grows: the recording
// branch writes a fragmented QuickTime movie (the pictures and sound of the
// first second, their index, then one fragment a second: its data, then its
// header), and a clean end turns it into a regular movie with one index at
// its end. The data of a sample never moves once written, so a reader that
// takes only whole fragments sees exactly the samples the finished movie
// will hold, in the same order.
//
// Not thread-safe: one thread reads it.
class GrowingMovie
{
public:
    struct Track
    {
        quint32 id = 0;
        QByteArray handler;       // "vide", "soun", "tmcd"
        quint32 timescale = 0;    // of the track's media
        QByteArray format;        // sample entry type, e.g. "avc1", "mp4a"
        QByteArray entry;         // the first sample entry, without its size and type
        qint64 editMediaTime = 0; // where the edit list starts the track, media units
        QSize size;               // pictures only (from the track header)
        bool upright = true;      // the track header's matrix is the identity
    };

    struct Sample
    {
        quint32 track = 0;
        quint64 offset = 0;
        quint32 size = 0;
        quint64 decodeTime = 0; // media units since the track's start
        quint32 duration = 0;
        qint64 compositionOffset = 0;
        bool sync = true;
    };
    using Samples = std::vector<Sample>;

    explicit GrowingMovie(const QString &path);

    // The tracks, once the first index has been read.
    bool hasIndex() const { return m_indexRead; }
    const std::vector<Track> &tracks() const { return m_tracks; }
    const Track *track(quint32 id) const;

    // The samples written since the last call, whole fragments only, in the
    // order of the file (the first call that finds the first index gives
    // its samples). Empty while nothing new is whole. A text when the file
    // is no movie that can be followed.
    std::variant<Samples, QString> readAppended();

    // Once the recorder has finished the movie: the samples of its final
    // index not given yet, in the order of the file. A text when the
    // finished movie does not hold the samples already given.
    std::variant<Samples, QString> readRest();

    // A sample's bytes; none when they cannot be read.
    std::optional<QByteArray> read(const Sample &sample);

    // The length of the samples given so far of the track, in seconds.
    double secondsGiven(quint32 track) const;

private:
    // Reads the first index at the top level; false while it is not whole.
    std::variant<bool, QString> readFirstIndex();
    // The complete top-level moov from the start of the file: its offset and
    // bytes (whole atom); none while there is none.
    std::optional<std::pair<qint64, QByteArray>> findIndex();
    void give(Samples &out, quint32 track, quint64 offset, quint32 size, quint32 duration,
              qint64 compositionOffset, bool sync);

    struct Given
    {
        quint64 count = 0;
        quint64 decodeTime = 0;
        quint64 lastOffset = 0;
        quint32 lastSize = 0;
    };

    QFile m_file;
    bool m_indexRead = false;
    bool m_ended = false; // the final index has appeared
    qint64 m_cursor = 0;  // next top-level atom after the first index
    std::vector<Track> m_tracks;
    std::map<quint32, Given> m_given;
    std::map<quint32, FragmentTrackDefaults> m_defaults;
};

} // namespace orvendel
