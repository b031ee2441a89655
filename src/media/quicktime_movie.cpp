#include "media/quicktime_movie.h"

#include "media/big_endian.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace orvendel::QuickTimeMovie {

namespace {

// A movie index larger than this is no movie this application wrote.
constexpr qint64 maximumIndexBytes = 512ll * 1024 * 1024;

struct Atom
{
    QByteArray type;
    qint64 start = 0;    // of the payload, relative to the buffer (or the file)
    qint64 end = 0;      // one past the payload
    qint64 headerAt = 0; // where the atom's size field is
};

// The atoms directly inside [from, to) of data; stops at the first one that
// does not fit (a file cut short keeps what came before it).
std::vector<Atom> children(const QByteArray &data, qint64 from, qint64 to)
{
    std::vector<Atom> atoms;
    qint64 at = from;
    while (at + 8 <= to) {
        const char *p = data.constData() + at;
        quint64 size = be32(p);
        qint64 header = 8;
        if (size == 1) {
            if (at + 16 > to)
                break;
            size = be64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - at);
        }
        if (size < quint64(header) || size > quint64(to - at))
            break;
        atoms.push_back({QByteArray(p + 4, 4), at + header, at + qint64(size), at});
        at += qint64(size);
    }
    return atoms;
}

std::optional<Atom> child(const QByteArray &data, const Atom &parent, const char *type)
{
    for (const Atom &atom : children(data, parent.start, parent.end)) {
        if (atom.type == type)
            return atom;
    }
    return std::nullopt;
}

// The top-level movie index of the file, read whole, and where it starts.
struct Index
{
    QByteArray data;   // the moov atom's payload
    qint64 offset = 0; // file offset of data[0]
};

std::optional<Index> readIndex(QFile &file)
{
    qint64 at = 0;
    const qint64 fileSize = file.size();
    while (at + 8 <= fileSize) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return std::nullopt;
        quint64 size = be32(head.constData());
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16)
                return std::nullopt;
            size = be64(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(fileSize - at);
        }
        if (size < quint64(header) || size > quint64(fileSize - at))
            return std::nullopt;
        if (head.mid(4, 4) == "moov") {
            const qint64 payload = qint64(size) - header;
            if (payload > maximumIndexBytes || !file.seek(at + header))
                return std::nullopt;
            Index index{file.read(payload), at + header};
            if (index.data.size() != payload)
                return std::nullopt;
            return index;
        }
        at += qint64(size);
    }
    return std::nullopt;
}

// The headers that carry a creation time: the movie's, and each track's and
// each track medium's.
std::vector<Atom> timedHeaders(const QByteArray &moov)
{
    std::vector<Atom> headers;
    for (const Atom &atom : children(moov, 0, moov.size())) {
        if (atom.type == "mvhd") {
            headers.push_back(atom);
        } else if (atom.type == "trak") {
            for (const Atom &part : children(moov, atom.start, atom.end)) {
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
    for (const Atom &trak : children(moov, 0, moov.size())) {
        if (trak.type != "trak")
            continue;
        const auto mdia = child(moov, trak, "mdia");
        const auto hdlr = mdia ? child(moov, *mdia, "hdlr") : std::nullopt;
        // version and flags, component type, then the handler's subtype
        if (!hdlr || hdlr->end - hdlr->start < 12 || moov.mid(hdlr->start + 8, 4) != "tmcd")
            continue;
        const auto minf = child(moov, *mdia, "minf");
        const auto stbl = minf ? child(moov, *minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? child(moov, *stbl, "stsd") : std::nullopt;
        // The first sample description: version and flags, entry count, then
        // the entry (size, format, 6 reserved, data reference, 4 reserved,
        // flags, timescale, frame duration, frames per second).
        constexpr qint64 entry = 8;
        if (!stsd || stsd->end - stsd->start < entry + 34 ||
            moov.mid(stsd->start + entry + 4, 4) != "tmcd")
            return std::nullopt;
        const char *description = moov.constData() + stsd->start + entry;
        MovieTimecode timecode;
        timecode.flags = be32(description + 20);
        timecode.timescale = be32(description + 24);
        timecode.frameDuration = be32(description + 28);
        timecode.framesPerSecond = quint8(description[32]);
        if (timecode.timescale == 0 || timecode.frameDuration == 0)
            return std::nullopt;

        // The one sample: where its chunk starts in the file.
        qint64 sampleAt = -1;
        if (const auto stco = child(moov, *stbl, "stco");
            stco && stco->end - stco->start >= 12 && be32(moov.constData() + stco->start + 4) > 0)
            sampleAt = be32(moov.constData() + stco->start + 8);
        else if (const auto co64 = child(moov, *stbl, "co64");
                 co64 && co64->end - co64->start >= 16 &&
                 be32(moov.constData() + co64->start + 4) > 0)
            sampleAt = qint64(be64(moov.constData() + co64->start + 8));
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
    const auto mvhd = child(moov, Atom{{}, 0, moov.size(), 0}, "mvhd");
    if (!mvhd || mvhd->end - mvhd->start < 12)
        return std::nullopt;
    const char *p = moov.constData() + mvhd->start;
    if (p[0] == 1)
        return mvhd->end - mvhd->start >= 20 ? std::optional<quint64>(be64(p + 4)) : std::nullopt;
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
    const std::vector<Atom> headers = timedHeaders(index->data);
    if (headers.empty())
        return false;
    for (const Atom &header : headers) {
        const qint64 length = header.end - header.start;
        const bool wide = index->data.at(header.start) == 1;
        if (length < (wide ? 20 : 12))
            return false;
        // After version and flags; a narrow field holds 32 bits (until 2040).
        char field[8];
        if (wide)
            qToBigEndian<quint64>(creation, field);
        else
            qToBigEndian<quint32>(quint32(std::min<quint64>(creation, 0xffffffffu)), field);
        if (!file.seek(index->offset + header.start + 4) ||
            file.write(field, wide ? 8 : 4) != (wide ? 8 : 4))
            return false;
    }
    return file.flush();
}

} // namespace orvendel::QuickTimeMovie
