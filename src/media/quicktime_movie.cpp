// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/quicktime_movie.h"

#include "media/big_endian.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace orvendel::QuickTimeMovie {

namespace {

// The first child of parent of type (one that fits).
std::optional<AtomHeader> child(const QByteArray &data, const AtomHeader &parent, const char *type)
{
    // Walks only parent's payload; a child that is cut or follows damage in that payload is not
    // found.
    return AtomWalk(data, parent).find(type);
}

// The top-level movie index of the file, read whole, and where it starts.
struct Index
{
    QByteArray data;   // the moov atom's payload
    qint64 offset = 0; // file offset of data[0]
};

// Top-level atoms are read header by header from the device, so only the first moov is loaded;
// damage before it, or no moov at all, gives none.
std::optional<Index> readIndex(QFile &file)
{
    AtomWalk walk(file, 0, file.size());
    while (const std::optional<AtomHeader> atom = walk.next()) {
        if (!atom->whole())
            return std::nullopt;
        if (atom->type == "moov") {
            // The size cap is checked before reading, so a damaged size never drives a large
            // allocation.
            if (atom->size > MovieLimits::maximumIndexBytes || !file.seek(atom->payload()))
                return std::nullopt;
            Index index{file.read(atom->payloadSize()), atom->payload()};
            // A short read, such as a file ending inside moov, refuses the index.
            if (index.data.size() != atom->payloadSize())
                return std::nullopt;
            return index;
        }
    }
    return std::nullopt;
}

// The headers that carry a creation time: the movie's, and each track's and
// each track medium's.
std::vector<AtomHeader> timedHeaders(const QByteArray &moov)
{
    std::vector<AtomHeader> headers;
    // Positions found here are relative to moov's payload; writeCreationTime adds index.offset to
    // reach the file.
    for (const AtomHeader &atom : atomsBeforeDamage(moov, 0, moov.size())) {
        if (atom.type == "mvhd") {
            headers.push_back(atom);
        } else if (atom.type == "trak") {
            // Only tkhd directly in a trak and mdhd directly in its mdia are taken; damage inside
            // a trak keeps the headers before it.
            for (const AtomHeader &part : atomsBeforeDamage(moov, atom.payload(), atom.end())) {
                if (part.type == "tkhd")
                    headers.push_back(part);
                else if (part.type == "mdia")
                    if (const auto mdhd = child(moov, part, "mdhd"))
                        headers.push_back(*mdhd);
            }
        }
    }
    return headers;
}

} // namespace

std::optional<MovieTimecode> readTimecode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Index> index = readIndex(file);
    if (!index)
        return std::nullopt;
    const QByteArray &moov = index->data;
    // Tracks whose handler is not tmcd are skipped, but the first tmcd track decides the answer:
    // any problem inside it gives none instead of trying a later track.
    for (const AtomHeader &trak : atomsBeforeDamage(moov, 0, moov.size())) {
        if (trak.type != "trak")
            continue;
        const auto mdia = child(moov, trak, "mdia");
        const auto hdlr = mdia ? child(moov, *mdia, "hdlr") : std::nullopt;
        // version and flags, component type, then the handler's subtype
        if (!hdlr || hdlr->payloadSize() < 12 || moov.mid(hdlr->payload() + 8, 4) != "tmcd")
            continue;
        const auto minf = child(moov, *mdia, "minf");
        const auto stbl = minf ? child(moov, *minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? child(moov, *stbl, "stsd") : std::nullopt;
        // The first sample description: version and flags, entry count, then
        // the entry (size, format, 6 reserved, data reference, 4 reserved,
        // flags, timescale, frame duration, frames per second).
        constexpr qint64 entry = 8;
        if (!stsd || stsd->payloadSize() < entry + 34 ||
            moov.mid(stsd->payload() + entry + 4, 4) != "tmcd")
            return std::nullopt;
        const char *description = moov.constData() + stsd->payload() + entry;
        MovieTimecode timecode;
        // Entry offsets follow the layout above: size 4 + format 4 + reserved 6 + data reference 2
        // + reserved 4 puts flags at 20, then timescale at 24, frame duration at 28 and the
        // frame-rate byte at 32.
        timecode.flags = be32(description + 20);
        timecode.timescale = be32(description + 24);
        timecode.frameDuration = be32(description + 28);
        timecode.framesPerSecond = quint8(description[32]);
        // Both make up the frame rate, timescale / frameDuration (for example 30000 / 1001), so
        // neither may be 0.
        if (timecode.timescale == 0 || timecode.frameDuration == 0)
            return std::nullopt;

        // The one sample: where its chunk starts in the file.
        qint64 sampleAt = -1;
        // Only the first chunk offset is used, the one sample being read from the start of its
        // chunk; stco needs a count above 0 and one 4-byte entry, co64 one 8-byte entry, and stco
        // is tried first.
        if (const auto stco = child(moov, *stbl, "stco");
            stco && stco->payloadSize() >= 12 && be32(moov.constData() + stco->payload() + 4) > 0)
            sampleAt = be32(moov.constData() + stco->payload() + 8);
        else if (const auto co64 = child(moov, *stbl, "co64");
                 co64 && co64->payloadSize() >= 16 &&
                 be32(moov.constData() + co64->payload() + 4) > 0)
            sampleAt = qint64(be64(moov.constData() + co64->payload() + 8));
        // A 64-bit offset beyond qint64's range turns negative in the cast and is refused here.
        if (sampleAt < 0 || !file.seek(sampleAt))
            return std::nullopt;
        const QByteArray sample = file.read(4);
        if (sample.size() != 4)
            return std::nullopt;
        timecode.startFrame = be32(sample.constData());
        return timecode;
    }
    return std::nullopt;
}

std::optional<quint64> readCreationTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Index> index = readIndex(file);
    if (!index)
        return std::nullopt;
    const QByteArray &moov = index->data;
    const auto mvhd = AtomWalk(moov, 0, moov.size()).find("mvhd");
    if (!mvhd || mvhd->payloadSize() < 12)
        return std::nullopt;
    const char *p = moov.constData() + mvhd->payload();
    // Version 1 stores the time as 64 bits after version and flags; any other version as 32 bits.
    if (p[0] == 1)
        return mvhd->payloadSize() >= 20 ? std::optional<quint64>(be64(p + 4)) : std::nullopt;
    return be32(p + 4);
}

bool writeCreationTime(const QString &path, quint64 creation)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const std::optional<Index> index = readIndex(file);
    if (!index)
        return false;
    const std::vector<AtomHeader> headers = timedHeaders(index->data);
    if (headers.empty())
        return false;
    // Headers are rewritten one at a time, so a failure partway returns false with the earlier
    // headers already holding the new time.
    for (const AtomHeader &header : headers) {
        const qint64 length = header.payloadSize();
        // The version byte is read for each header, so mvhd, tkhd and mdhd may each have a
        // different width.
        const bool wide = length > 0 && index->data.at(header.payload()) == 1;
        if (length < (wide ? 20 : 12))
            return false;
        // After version and flags; a narrow field holds 32 bits (until 2040).
        char field[8];
        if (wide)
            qToBigEndian<quint64>(creation, field);
        else
            qToBigEndian<quint32>(quint32(std::min<quint64>(creation, 0xffffffffu)), field);
        // index->offset turns the moov-relative position into a file position, and + 4 skips
        // version and flags.
        if (!file.seek(index->offset + header.payload() + 4) ||
            file.write(field, wide ? 8 : 4) != (wide ? 8 : 4))
            return false;
    }
    // Only existing fields are overwritten, so flushing is all that remains and the file's size
    // stays the same.
    return file.flush();
}

} // namespace orvendel::QuickTimeMovie
