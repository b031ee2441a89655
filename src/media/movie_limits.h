// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

namespace orvendel {

// How much of a QuickTime movie its readers will load into memory or
// believe. Each lies far above what this application writes; a file that
// claims more is damaged (or made to hurt), and is refused before anything
// is allocated for it.
namespace MovieLimits {

// The largest movie index (a "moov" atom, header included) a reader loads
// whole. A four-hour take's index holds a few tens of megabytes of sample
// tables; a track at maximumSamplesPerTrack can need a few hundred.
inline constexpr qint64 maximumIndexBytes = 512ll * 1024 * 1024;

// The largest fragment header (a "moof" atom, header included) a reader
// loads. The recorder writes one a second, of a few kilobytes.
inline constexpr qint64 maximumFragmentHeaderBytes = 64ll * 1024 * 1024;

// How far into a movie's first data atom recovery looks for a first index
// the muxer renamed while finishing the movie: the index follows the first
// second's data, a few megabytes in.
inline constexpr qint64 renamedIndexSearchBytes = 256ll * 1024 * 1024;

// More samples than a day of sound (48 kHz AAC: four million) in one
// track's tables: a damaged table.
inline constexpr quint32 maximumSamplesPerTrack = 1 << 23;

// A fragment of a second holds about eighty samples per track. A run that
// carries no values per sample can claim any count in eight bytes; a
// fragment header that claims more than this is damaged.
inline constexpr quint64 maximumSamplesPerTrackFragment = 1 << 16;

// How deep containers nest in an index: moov, trak, mdia, minf, stbl is
// five. Each level is read by recursion, so a file nesting containers a
// hundred thousand deep must not be followed down.
inline constexpr int maximumAtomDepth = 16;

} // namespace MovieLimits

} // namespace orvendel
