#include "movie_timecode.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace orvendel {

namespace {

// One atom (box) of the file: its type and where its payload lies.
struct Atom
{
    QByteArray type;
    qint64 payload = 0; // offset of the first byte after the header
    qint64 end = 0;     // offset just past the atom
};

class AtomReader
{
public:
    explicit AtomReader(QFile &file) : m_file(file) {}

    std::optional<quint32> u32(qint64 at)
    {
        const QByteArray bytes = read(at, 4);
        if (bytes.size() != 4)
            return std::nullopt;
        return qFromBigEndian<quint32>(bytes.constData());
    }
    std::optional<quint64> u64(qint64 at)
    {
        const QByteArray bytes = read(at, 8);
        if (bytes.size() != 8)
            return std::nullopt;
        return qFromBigEndian<quint64>(bytes.constData());
    }
    QByteArray read(qint64 at, qint64 length)
    {
        if (at < 0 || !m_file.seek(at))
            return {};
        return m_file.read(length);
    }

    // The first child of type inside [begin, end), or none.
    std::optional<Atom> find(qint64 begin, qint64 end, const char *type)
    {
        for (const Atom &atom : children(begin, end)) {
            if (atom.type == type)
                return atom;
        }
        return std::nullopt;
    }

    // Every atom inside [begin, end), in file order; stops at the first
    // header that does not fit.
    QList<Atom> children(qint64 begin, qint64 end)
    {
        QList<Atom> list;
        qint64 at = begin;
        while (at + 8 <= end) {
            const auto size32 = u32(at);
            const QByteArray type = read(at + 4, 4);
            if (!size32 || type.size() != 4)
                break;
            qint64 header = 8;
            qint64 size = *size32;
            if (size == 1) {
                const auto size64 = u64(at + 8);
                if (!size64)
                    break;
                size = qint64(*size64);
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || at + size > end)
                break;
            list.append({type, at + header, at + size});
            at += size;
        }
        return list;
    }

    // Follows a path of atom types from inside parent.
    std::optional<Atom> path(const Atom &parent, std::initializer_list<const char *> types)
    {
        std::optional<Atom> atom = parent;
        for (const char *type : types) {
            atom = find(atom->payload, atom->end, type);
            if (!atom)
                return std::nullopt;
        }
        return atom;
    }

private:
    QFile &m_file;
};

std::optional<MovieTimecode> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

double MovieTimecode::seconds() const
{
    if (timescale == 0)
        return 0;
    return double(frameNumber) * frameDuration / timescale;
}

QString MovieTimecode::text() const
{
    if (framesPerSecond <= 0)
        return {};
    qint64 frames = frameNumber;
    if (dropFrame) {
        // Counting skips the first frame numbers of every minute but each
        // tenth: add them back to get the displayed label.
        const qint64 dropped = std::llround(framesPerSecond * 0.066666);
        const qint64 perTenMinutes = qint64(framesPerSecond) * 600 - dropped * 9;
        const qint64 perMinute = qint64(framesPerSecond) * 60 - dropped;
        const qint64 tens = frames / perTenMinutes;
        const qint64 rest = frames % perTenMinutes;
        frames += dropped * 9 * tens;
        if (rest > dropped)
            frames += dropped * ((rest - dropped) / perMinute);
    }
    const qint64 fps = framesPerSecond;
    const qint64 ff = frames % fps;
    const qint64 totalSeconds = frames / fps;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(totalSeconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(dropFrame ? QLatin1Char(';') : QLatin1Char(':'))
        .arg(ff, 2, 10, QLatin1Char('0'));
}

std::optional<MovieTimecode> readMovieTimecode(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    AtomReader reader(file);
    const std::optional<Atom> moov = reader.find(0, file.size(), "moov");
    if (!moov)
        return fail(error, QStringLiteral("no movie header"));

    for (const Atom &trak : reader.children(moov->payload, moov->end)) {
        if (trak.type != "trak")
            continue;
        const std::optional<Atom> hdlr = reader.path(trak, {"mdia", "hdlr"});
        // version and flags, pre-defined, then the handler type.
        if (!hdlr || reader.read(hdlr->payload + 8, 4) != "tmcd")
            continue;
        const std::optional<Atom> stbl = reader.path(trak, {"mdia", "minf", "stbl"});
        const std::optional<Atom> stsd =
            stbl ? reader.find(stbl->payload, stbl->end, "stsd") : std::nullopt;
        if (!stsd)
            return fail(error, QStringLiteral("timecode track without a description"));
        // version and flags, entry count, then the first entry.
        const qint64 entry = stsd->payload + 8;
        if (reader.read(entry + 4, 4) != "tmcd")
            return fail(error, QStringLiteral("timecode description of another format"));
        // Entry header (8), reserved (6), data reference (2), reserved (4).
        const qint64 fields = entry + 20;
        const auto flags = reader.u32(fields);
        const auto timescale = reader.u32(fields + 4);
        const auto frameDuration = reader.u32(fields + 8);
        const QByteArray count = reader.read(fields + 12, 1);
        if (!flags || !timescale || !frameDuration || count.size() != 1)
            return fail(error, QStringLiteral("timecode description cut short"));

        // The first sample sits at the first chunk's offset.
        std::optional<quint64> firstChunk;
        if (const auto stco = reader.find(stbl->payload, stbl->end, "stco")) {
            if (const auto n = reader.u32(stco->payload + 4); n && *n > 0)
                firstChunk = reader.u32(stco->payload + 8);
        } else if (const auto co64 = reader.find(stbl->payload, stbl->end, "co64")) {
            if (const auto n = reader.u32(co64->payload + 4); n && *n > 0)
                firstChunk = reader.u64(co64->payload + 8);
        }
        const auto frameNumber = firstChunk ? reader.u32(qint64(*firstChunk)) : std::nullopt;
        if (!frameNumber)
            return fail(error, QStringLiteral("timecode track without a sample"));

        MovieTimecode timecode;
        timecode.frameNumber = *frameNumber;
        timecode.timescale = *timescale;
        timecode.frameDuration = *frameDuration;
        timecode.framesPerSecond = quint8(count.at(0));
        timecode.dropFrame = (*flags & 0x1) != 0;
        if (timecode.timescale == 0 || timecode.frameDuration == 0 || timecode.framesPerSecond == 0)
            return fail(error, QStringLiteral("timecode description without a rate"));
        return timecode;
    }
    return fail(error, QStringLiteral("no timecode track"));
}

} // namespace orvendel
