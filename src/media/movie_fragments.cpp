// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/movie_fragments.h"

#include "media/big_endian.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"

#include <QtEndian>

#include <array>
#include <vector>

namespace orvendel {

namespace {

// Fragment header flags.
constexpr quint32 baseDataOffset = 0x1;
constexpr quint32 sampleDescriptionIndex = 0x2;
constexpr quint32 defaultDuration = 0x8;
constexpr quint32 defaultSize = 0x10;
constexpr quint32 defaultFlags = 0x20;
// Track run flags.
constexpr quint32 dataOffset = 0x1;
constexpr quint32 firstSampleFlags = 0x4;
constexpr quint32 runDurations = 0x100;
constexpr quint32 runSizes = 0x200;
constexpr quint32 runFlags = 0x400;
constexpr quint32 runTimeOffsets = 0x800;

QByteArray atom(const char *type, const QByteArray &payload)
{
    QByteArray out;
    put32(out, quint32(payload.size() + 8));
    out.append(type, 4);
    out.append(payload);
    return out;
}

struct Run
{
    quint8 version = 0;
    quint32 flags = 0;
    quint32 count = 0;
    quint32 offset = 0;
    quint32 first = 0;
    // Per sample: duration, size, flags, composition offset (those present).
    std::vector<std::array<quint32, 4>> samples;
};

struct Header
{
    quint8 version = 0;
    quint32 flags = 0;
    quint32 track = 0;
    QByteArray base; // base data offset, 8 bytes, when present
    quint32 description = 0;
    quint32 duration = 0;
    quint32 size = 0;
    quint32 sampleFlags = 0;
};

struct TrackFragment
{
    Header header;
    std::vector<Run> runs;
    // Every child in order; a run or the header is written from the fields
    // above, others as they were.
    struct Part
    {
        AtomHeader atom;
        QByteArray raw; // the whole atom
    };
    std::vector<Part> parts;
};

std::optional<TrackFragment> readTrackFragment(const QByteArray &data, const AtomHeader &traf)
{
    const auto atoms = atomsFilling(data, traf.payload(), traf.end());
    if (!atoms)
        return std::nullopt;
    TrackFragment fragment;
    bool haveHeader = false;
    quint64 samplesSoFar = 0;
    for (const AtomHeader &a : *atoms) {
        const char *p = data.constData() + a.payload();
        const qsizetype length = a.payloadSize();
        fragment.parts.push_back({a, data.mid(a.at, a.size)});
        if (a.type == "tfhd") {
            if (length < 8)
                return std::nullopt;
            Header &h = fragment.header;
            h.version = quint8(p[0]);
            h.flags = be32(p) & 0xffffff;
            h.track = be32(p + 4);
            qsizetype at = 8;
            const auto take = [&](quint32 &value) {
                if (at + 4 > length)
                    return false;
                value = be32(p + at);
                at += 4;
                return true;
            };
            if (h.flags & baseDataOffset) {
                if (at + 8 > length)
                    return std::nullopt;
                h.base = QByteArray(p + at, 8);
                at += 8;
            }
            if (((h.flags & sampleDescriptionIndex) && !take(h.description)) ||
                ((h.flags & defaultDuration) && !take(h.duration)) ||
                ((h.flags & defaultSize) && !take(h.size)) ||
                ((h.flags & defaultFlags) && !take(h.sampleFlags)) || at != length)
                return std::nullopt;
            haveHeader = true;
        } else if (a.type == "trun") {
            if (length < 8)
                return std::nullopt;
            Run run;
            run.version = quint8(p[0]);
            run.flags = be32(p) & 0xffffff;
            run.count = be32(p + 4);
            qsizetype at = 8;
            if (run.flags & dataOffset) {
                if (at + 4 > length)
                    return std::nullopt;
                run.offset = be32(p + at);
                at += 4;
            }
            if (run.flags & firstSampleFlags) {
                if (at + 4 > length)
                    return std::nullopt;
                run.first = be32(p + at);
                at += 4;
            }
            const quint32 masks[4] = {runDurations, runSizes, runFlags, runTimeOffsets};
            int perSample = 0;
            for (quint32 mask : masks)
                perSample += (run.flags & mask) ? 4 : 0;
            if (quint64(run.count) * quint64(perSample) != quint64(length - at))
                return std::nullopt;
            samplesSoFar += run.count;
            if (samplesSoFar > MovieLimits::maximumSamplesPerTrackFragment)
                return std::nullopt;
            for (quint32 i = 0; i < run.count; ++i) {
                std::array<quint32, 4> sample{};
                for (int field = 0; field < 4; ++field) {
                    if (run.flags & masks[field]) {
                        sample[size_t(field)] = be32(p + at);
                        at += 4;
                    }
                }
                run.samples.push_back(sample);
            }
            fragment.runs.push_back(std::move(run));
        }
    }
    if (!haveHeader)
        return std::nullopt;
    return fragment;
}

QByteArray writeHeader(const Header &h)
{
    QByteArray payload;
    put32(payload, (quint32(h.version) << 24) | h.flags);
    put32(payload, h.track);
    if (h.flags & baseDataOffset)
        payload.append(h.base);
    if (h.flags & sampleDescriptionIndex)
        put32(payload, h.description);
    if (h.flags & defaultDuration)
        put32(payload, h.duration);
    if (h.flags & defaultSize)
        put32(payload, h.size);
    if (h.flags & defaultFlags)
        put32(payload, h.sampleFlags);
    return atom("tfhd", payload);
}

QByteArray writeRun(const Run &run)
{
    QByteArray payload;
    put32(payload, (quint32(run.version) << 24) | run.flags);
    put32(payload, run.count);
    if (run.flags & dataOffset)
        put32(payload, run.offset);
    if (run.flags & firstSampleFlags)
        put32(payload, run.first);
    const quint32 masks[4] = {runDurations, runSizes, runFlags, runTimeOffsets};
    for (const auto &sample : run.samples)
        for (int field = 0; field < 4; ++field)
            if (run.flags & masks[field])
                put32(payload, sample[size_t(field)]);
    return atom("trun", payload);
}

// Puts a lost default back: field 0 duration, 1 size. False when it cannot
// be known (the fragment's first run does not carry it either).
bool restoreDefault(TrackFragment &fragment, int field, bool &changed)
{
    const quint32 headerFlag = field == 0 ? defaultDuration : defaultSize;
    const quint32 runFlag = field == 0 ? runDurations : runSizes;
    if (fragment.header.flags & headerFlag)
        return true;
    bool missing = false;
    for (const Run &run : fragment.runs)
        missing = missing || (!(run.flags & runFlag) && run.count > 0);
    if (!missing)
        return true;
    const Run *first = nullptr;
    for (const Run &run : fragment.runs) {
        if (run.count > 0) {
            first = &run;
            break;
        }
    }
    if (!first || !(first->flags & runFlag))
        return false;
    const quint32 value = first->samples.front()[size_t(field)];
    fragment.header.flags |= headerFlag;
    (field == 0 ? fragment.header.duration : fragment.header.size) = value;
    for (Run &run : fragment.runs) {
        if (!(run.flags & runFlag))
            continue;
        bool allDefault = true;
        for (const auto &sample : run.samples)
            allDefault = allDefault && sample[size_t(field)] == value;
        if (allDefault)
            run.flags &= ~runFlag;
    }
    changed = true;
    return true;
}

bool headerComplete(const TrackFragment &fragment)
{
    for (const Run &run : fragment.runs) {
        if (run.count == 0)
            continue;
        if (!(run.flags & runDurations) && !(fragment.header.flags & defaultDuration))
            return false;
        if (!(run.flags & runSizes) && !(fragment.header.flags & defaultSize))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<FragmentSample>>
movieFragmentSamples(const QByteArray &moof, quint64 moofOffset,
                     const std::map<quint32, FragmentTrackDefaults> &defaults)
{
    const auto top = atomsFilling(moof, 0, moof.size());
    if (!top || top->empty() || top->front().type != "moof")
        return std::nullopt;
    const auto parts = atomsFilling(moof, top->front().payload(), top->front().end());
    if (!parts)
        return std::nullopt;
    std::vector<FragmentSample> samples;
    // Without a base offset, a track fragment's data follows the one before
    // (the first's starts at the header).
    quint64 previousEnd = moofOffset;
    for (const AtomHeader &a : *parts) {
        if (a.type != "traf")
            continue;
        std::optional<TrackFragment> fragment = readTrackFragment(moof, a);
        if (!fragment)
            return std::nullopt;
        bool changed = false;
        restoreDefault(*fragment, 0, changed);
        restoreDefault(*fragment, 1, changed);
        const Header &h = fragment->header;
        const auto found = defaults.find(h.track);
        const FragmentTrackDefaults trex =
            found == defaults.end() ? FragmentTrackDefaults{} : found->second;
        quint64 base = previousEnd;
        if (h.flags & baseDataOffset)
            base = qFromBigEndian<quint64>(h.base.constData());
        else if (h.flags & 0x20000) // default base is moof
            base = moofOffset;
        const quint32 duration = (h.flags & defaultDuration) ? h.duration : trex.duration;
        const quint32 size = (h.flags & defaultSize) ? h.size : trex.size;
        const quint32 flags = (h.flags & defaultFlags) ? h.sampleFlags : trex.flags;
        quint64 at = base;
        for (const Run &run : fragment->runs) {
            if (run.flags & dataOffset)
                at = base + quint64(qint64(qint32(run.offset)));
            for (size_t i = 0; i < run.samples.size(); ++i) {
                const auto &values = run.samples[i];
                FragmentSample sample;
                sample.track = h.track;
                sample.offset = at;
                sample.duration = (run.flags & runDurations) ? values[0] : duration;
                sample.size = (run.flags & runSizes) ? values[1] : size;
                quint32 sampleFlags = flags;
                if (run.flags & runFlags)
                    sampleFlags = values[2];
                else if (i == 0 && (run.flags & firstSampleFlags))
                    sampleFlags = run.first;
                sample.sync = !(sampleFlags & 0x10000);
                if (run.flags & runTimeOffsets)
                    sample.compositionOffset =
                        run.version == 0 ? qint64(values[3]) : qint64(qint32(values[3]));
                samples.push_back(sample);
                at += sample.size;
            }
        }
        previousEnd = at;
    }
    return samples;
}

bool movieFragmentHeaderComplete(const QByteArray &moof)
{
    const auto top = atomsFilling(moof, 0, moof.size());
    if (!top || top->empty() || top->front().type != "moof")
        return false;
    const auto parts = atomsFilling(moof, top->front().payload(), top->front().end());
    if (!parts)
        return false;
    for (const AtomHeader &a : *parts) {
        if (a.type != "traf")
            continue;
        const auto fragment = readTrackFragment(moof, a);
        if (!fragment || !headerComplete(*fragment))
            return false;
    }
    return true;
}

std::optional<QByteArray> repairMovieFragmentHeader(const QByteArray &moof)
{
    const auto top = atomsFilling(moof, 0, moof.size());
    if (!top || top->size() != 1 || top->front().type != "moof")
        return std::nullopt;
    const auto parts = atomsFilling(moof, top->front().payload(), top->front().end());
    if (!parts)
        return std::nullopt;
    bool changed = false;
    QByteArray payload;
    // Track fragment decode times written as 32 bits, which may take 64 to
    // make the sizes come out even: where in payload the tfdt is, and where
    // the track fragment holding it (written here, with a 32-bit size).
    struct ShortDecodeTime
    {
        qsizetype at = 0;
        qsizetype trackFragmentAt = 0;
    };
    std::vector<ShortDecodeTime> shortDecodeTimes;
    for (const AtomHeader &a : *parts) {
        const QByteArray raw = moof.mid(a.at, a.size);
        if (a.type != "traf") {
            payload.append(raw);
            continue;
        }
        std::optional<TrackFragment> fragment = readTrackFragment(moof, a);
        if (!fragment)
            return std::nullopt;
        bool fragmentChanged = false;
        if (!restoreDefault(*fragment, 0, fragmentChanged) ||
            !restoreDefault(*fragment, 1, fragmentChanged))
            return std::nullopt;
        if (!fragmentChanged) {
            payload.append(raw);
            continue;
        }
        changed = true;
        QByteArray trackPayload;
        size_t runIndex = 0;
        for (const auto &[part, raw] : fragment->parts) {
            if (part.type == "tfhd") {
                trackPayload.append(writeHeader(fragment->header));
            } else if (part.type == "trun") {
                trackPayload.append(writeRun(fragment->runs[runIndex++]));
            } else {
                // version 0, with an 8-byte header
                if (part.type == "tfdt" && part.headerSize == 8 && raw.size() == 16 &&
                    raw.at(8) == 0)
                    shortDecodeTimes.push_back(
                        {payload.size() + 8 + trackPayload.size(), payload.size()});
                trackPayload.append(raw);
            }
        }
        payload.append(atom("traf", trackPayload));
    }
    if (!changed)
        return std::nullopt;
    qsizetype room = moof.size() - (payload.size() + 8);
    if (room < 0)
        return std::nullopt;
    // A free atom takes at least 8 bytes; 4 left over go into a decode time
    // written in 64 bits (the same value).
    if (room % 8 == 4) {
        if (shortDecodeTimes.empty())
            return std::nullopt;
        const auto [at, trackFragmentAt] = shortDecodeTimes.front();
        const quint32 time = be32(payload.constData() + at + 12);
        QByteArray wide;
        put32(wide, 20);
        wide.append("tfdt", 4);
        put32(wide, 0x01000000);
        put32(wide, 0);
        put32(wide, time);
        payload.replace(at, 16, wide);
        // The track fragment holding it grows by 4.
        const quint32 trackFragmentSize = be32(payload.constData() + trackFragmentAt);
        qToBigEndian(trackFragmentSize + 4, payload.data() + trackFragmentAt);
        room -= 4;
    }
    QByteArray out = atom("moof", payload);
    if (room > 0)
        out.append(atom("free", QByteArray(room - 8, '\0')));
    if (out.size() != moof.size())
        return std::nullopt;
    return out;
}

} // namespace orvendel
