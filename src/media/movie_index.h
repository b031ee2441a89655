// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace orvendel {

// An atom of a movie index, its children read for the containers that hold
// the sample tables (moov, trak, mdia, minf, stbl, edts, mvex).
struct MovieBox
{
    QByteArray type;
    QByteArray payload; // leaves only
    std::vector<MovieBox> children;
    bool container = false;

    MovieBox *child(const char *name);
    const MovieBox *child(const char *name) const;
};

// The atoms of data between from and to; none when one does not fit or
// containers nest deeper than an index does.
std::optional<std::vector<MovieBox>> readMovieBoxes(const QByteArray &data, qsizetype from,
                                                    qsizetype to);

// One sample of a track's regular tables, where its bytes are in the file.
struct MovieSample
{
    quint64 offset = 0;
    quint32 size = 0;
    quint32 duration = 0;
    bool sync = true;
    qint64 compositionOffset = 0;
};

// The samples of a track's regular tables (stbl), in decoding order; none
// when the tables contradict each other.
std::optional<std::vector<MovieSample>> readSampleTables(const MovieBox &stbl);

// The timescale of a movie, track or media header (mvhd, mdhd); none when
// it is 0 or cannot be read.
std::optional<quint32> movieTimescale(const MovieBox &header);

} // namespace orvendel
