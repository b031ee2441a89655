// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/movie_index.h"

#include "media/big_endian.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"

namespace orvendel {

namespace {

// Only these types are descended into; every other atom, an unknown container included, is kept as
// a leaf with its raw payload.
bool isContainer(const QByteArray &type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
           type == "edts" || type == "mvex";
}

// The atoms of [from, to), level deep in the index (the top is 1).
std::optional<std::vector<MovieBox>> readBoxes(const QByteArray &data, qint64 from, qint64 to,
                                               int level)
{
    // atomsFilling refuses the range unless its atoms fill [from, to) exactly, so one cut or
    // undersized atom anywhere in the tree makes the whole index unreadable rather than partly
    // read.
    const auto atoms = atomsFilling(data, from, to);
    if (!atoms)
        return std::nullopt;
    std::vector<MovieBox> boxes;
    for (const AtomHeader &atom : *atoms) {
        // Checked for each atom, so a range at level 17 is refused as soon as it holds any atom.
        // Example: moov is level 1, trak 2, mdia 3, minf 4, stbl 5, and stbl's tables are read at
        // level 6.
        if (level > MovieLimits::maximumAtomDepth)
            return std::nullopt;
        MovieBox box;
        box.type = atom.type;
        if (isContainer(box.type)) {
            box.container = true;
            // A child range is the parent's payload up to its end, one level deeper; a failure
            // below discards the whole result.
            auto inner = readBoxes(data, atom.payload(), atom.end(), level + 1);
            if (!inner)
                return std::nullopt;
            box.children = std::move(*inner);
        } else {
            box.payload = data.mid(atom.payload(), atom.payloadSize());
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

} // namespace

// Linear search that returns the first child of the type, so a later duplicate is never reached;
// the pointer refers into children and is only good while that vector is not changed.
MovieBox *MovieBox::child(const char *name)
{
    for (MovieBox &b : children)
        if (b.type == name)
            return &b;
    return nullptr;
}

const MovieBox *MovieBox::child(const char *name) const
{
    for (const MovieBox &b : children)
        if (b.type == name)
            return &b;
    return nullptr;
}

std::optional<std::vector<MovieBox>> readMovieBoxes(const QByteArray &data, qsizetype from,
                                                    qsizetype to)
{
    // Top-level atoms count as level 1, so atoms at levels 1 to maximumAtomDepth are accepted.
    return readBoxes(data, from, to, 1);
}

std::optional<std::vector<MovieSample>> readSampleTables(const MovieBox &stbl)
{
    const MovieBox *stsz = stbl.child("stsz");
    const MovieBox *stts = stbl.child("stts");
    const MovieBox *stsc = stbl.child("stsc");
    const MovieBox *stco = stbl.child("stco");
    const MovieBox *co64 = stbl.child("co64");
    // Sizes, times, chunk runs and chunk offsets are required; ctts and stss are optional, and
    // co64 is used over stco when both appear.
    if (!stsz || !stts || !stsc || (!stco && !co64))
        return std::nullopt;
    const auto fits = [](const MovieBox *b, qint64 bytes) {
        return b->payload.size() >= bytes;
    };
    // Each minimum is the fixed start of the payload: 4 bytes of version and flags, then for stsz
    // the fixed size and the sample count, and for stts and stsc the entry count.
    if (!fits(stsz, 12) || !fits(stts, 8) || !fits(stsc, 8))
        return std::nullopt;
    const char *sz = stsz->payload.constData();
    const quint32 fixedSize = be32(sz + 4);
    const quint32 count = be32(sz + 8);
    // The count is capped before anything is allocated; a per-sample size table (fixed size 0)
    // must also hold 4 bytes per sample. Example: count 3 needs 12 + 12 = 24 bytes.
    if (count > MovieLimits::maximumSamplesPerTrack ||
        (fixedSize == 0 && !fits(stsz, 12 + qint64(count) * 4)))
        return std::nullopt;
    std::vector<MovieSample> samples(count);
    for (quint32 i = 0; i < count; ++i)
        samples[i].size = fixedSize ? fixedSize : be32(sz + 12 + 4 * qint64(i));

    const char *ts = stts->payload.constData();
    const quint32 timeEntries = be32(ts + 4);
    if (!fits(stts, 8 + qint64(timeEntries) * 8))
        return std::nullopt;
    size_t n = 0;
    // Each 8-byte stts entry is a sample count, then a duration, handed out in order; entries
    // covering more samples than exist stop at the last one, and samples no entry reaches keep
    // duration 0.
    for (quint32 e = 0; e < timeEntries; ++e)
        for (quint32 k = 0; k < be32(ts + 8 + 8 * e) && n < samples.size(); ++k)
            samples[n++].duration = be32(ts + 12 + 8 * e);

    if (const MovieBox *ctts = stbl.child("ctts"); ctts && fits(ctts, 8)) {
        const char *ct = ctts->payload.constData();
        // A nonzero version byte makes the offsets signed 32-bit: raw 0xFFFFFFFE reads as -2
        // instead of 4294967294.
        const bool signedOffsets = ct[0] != 0;
        const quint32 entries = be32(ct + 4);
        if (!fits(ctts, 8 + qint64(entries) * 8))
            return std::nullopt;
        n = 0;
        for (quint32 e = 0; e < entries; ++e) {
            const quint32 raw = be32(ct + 12 + 8 * e);
            const qint64 value = signedOffsets ? qint64(qint32(raw)) : qint64(raw);
            for (quint32 k = 0; k < be32(ct + 8 + 8 * e) && n < samples.size(); ++k)
                samples[n++].compositionOffset = value;
        }
    }
    // Without stss every sample keeps the default sync true; with one, only the listed 1-based
    // numbers are sync and numbers outside 1..count are ignored. Example: entries 1 and 31 mark
    // samples[0] and samples[30].
    if (const MovieBox *stss = stbl.child("stss"); stss && fits(stss, 8)) {
        const char *ss = stss->payload.constData();
        const quint32 entries = be32(ss + 4);
        if (!fits(stss, 8 + qint64(entries) * 4))
            return std::nullopt;
        for (MovieSample &s : samples)
            s.sync = false;
        for (quint32 e = 0; e < entries; ++e) {
            const quint32 number = be32(ss + 8 + 4 * e);
            if (number >= 1 && number <= samples.size())
                samples[number - 1].sync = true;
        }
    }

    std::vector<quint64> chunks;
    if (co64) {
        // A payload under 8 bytes counts as zero entries and then fails the size check below.
        const quint32 entries = fits(co64, 8) ? be32(co64->payload.constData() + 4) : 0;
        if (!fits(co64, 8 + qint64(entries) * 8))
            return std::nullopt;
        for (quint32 e = 0; e < entries; ++e)
            chunks.push_back(be64(co64->payload.constData() + 8 + 8 * e));
    } else {
        const quint32 entries = fits(stco, 8) ? be32(stco->payload.constData() + 4) : 0;
        if (!fits(stco, 8 + qint64(entries) * 4))
            return std::nullopt;
        for (quint32 e = 0; e < entries; ++e)
            chunks.push_back(be32(stco->payload.constData() + 8 + 4 * e));
    }
    const char *sc = stsc->payload.constData();
    // Each stsc run is 12 bytes: first chunk (1-based), samples per chunk and a description index,
    // which is not read.
    const quint32 runs = be32(sc + 4);
    if (!fits(stsc, 8 + qint64(runs) * 12))
        return std::nullopt;
    n = 0;
    for (quint32 r = 0; r < runs; ++r) {
        const quint32 first = be32(sc + 8 + 12 * r);
        const quint32 perChunk = be32(sc + 12 + 12 * r);
        // A run lasts until the chunk before the next run's first chunk, and the last run lasts to
        // the final chunk. Example: runs starting at chunks 1 and 4 of 10 chunks cover 1 to 3 and
        // 4 to 10.
        const quint32 last =
            r + 1 < runs ? be32(sc + 8 + 12 * (r + 1)) - 1 : quint32(chunks.size());
        for (quint32 c = first; c <= last && c >= 1 && c <= chunks.size(); ++c) {
            quint64 at = chunks[c - 1];
            for (quint32 k = 0; k < perChunk && n < samples.size(); ++k) {
                // Samples of a chunk lie back to back: each offset is the chunk's offset plus the
                // sizes of the samples before it in that chunk. Example: a chunk at 1000 with
                // sizes 200 and 300 gives offsets 1000 and 1200.
                samples[n].offset = at;
                at += samples[n].size;
                ++n;
            }
        }
    }
    // Every sample must have been given an offset; fewer chunk slots than samples means the tables
    // disagree.
    if (n != samples.size())
        return std::nullopt;
    return samples;
}

std::optional<quint32> movieTimescale(const MovieBox &header)
{
    const QByteArray &p = header.payload;
    // Version 1 has 64-bit creation and modification times, so the timescale moves from 4 + 4 + 4
    // = 12 to 4 + 8 + 8 = 20. An empty payload reads as version 0 and then fails the size check.
    const bool v1 = !p.isEmpty() && p.at(0) == 1;
    const qsizetype at = v1 ? 20 : 12;
    if (p.size() < at + 4)
        return std::nullopt;
    const quint32 scale = be32(p.constData() + at);
    return scale ? std::optional<quint32>(scale) : std::nullopt;
}

} // namespace orvendel
