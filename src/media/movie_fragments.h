// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

namespace orvendel {

// qtmux (GStreamer 1.22 and later, atoms.c, atom_traf_add_samples) writes a
// fragment's track runs with a default sample duration and size in the
// fragment header until a sample differs; it then drops the defaults and
// marks every run so far as carrying its own values. A run that starts after
// that with a sample equal to the dropped default (a sound packet as long
// and as big as the fragment's first) is not marked, and stays unmarked when
// it is the last of its fragment: its sample has no duration and no size
// (the track's defaults are 0). ffmpeg then refuses the whole file.
//
// The value such a run lost is always the one the muxer dropped: the
// fragment's first sample's. This puts it back as the fragment's default and
// leaves the run as it is; runs whose values all equal that default stop
// carrying them, so the fragment header keeps its size (the room left over
// becomes a free atom after it). The muxer already knows where everything
// after the header goes, so the header must not grow.
//
// moof is one whole fragment header ("moof" atom). Returns the repaired
// bytes, of exactly the same size, or none when nothing is missing or the
// header cannot be repaired in place.
std::optional<QByteArray> repairMovieFragmentHeader(const QByteArray &moof);

// True when every sample of every track run in moof (a fragment header,
// perhaps followed by other atoms) has a duration and a size, in its run or
// as its fragment's default.
bool movieFragmentHeaderComplete(const QByteArray &moof);

// A track's defaults for its fragments, from the movie's "trex".
struct FragmentTrackDefaults
{
    quint32 duration = 0;
    quint32 size = 0;
    quint32 flags = 0;
};

// One sample of a fragment, where its bytes are in the file.
struct FragmentSample
{
    quint32 track = 0;
    quint64 offset = 0; // in the file
    quint32 duration = 0;
    quint32 size = 0;
    bool sync = true;
    qint64 compositionOffset = 0;

    friend bool operator==(const FragmentSample &, const FragmentSample &) = default;
};

// The samples of one fragment header found at moofOffset in its file, in
// the order of its runs; a value lost as above reads as the muxer meant it.
// None for a header that cannot be read.
std::optional<std::vector<FragmentSample>>
movieFragmentSamples(const QByteArray &moof, quint64 moofOffset,
                     const std::map<quint32, FragmentTrackDefaults> &defaults);

} // namespace orvendel
