// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "movie_timecode.h"

#include "media/quicktime_atoms.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace orvendel {

namespace {

// Reads big-endian fields at absolute file offsets and walks atoms through AtomWalk; a short or
// failed read gives an empty array or none, so a cut-short file makes the lookup fail instead of
// returning partial values.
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
        // A negative offset or a failed seek yields an empty array, which callers catch by
        // checking its size or contents.
        if (at < 0 || !m_file.seek(at))
            return {};
        return m_file.read(length);
    }

    // The first whole child of type inside parent, or none.
    std::optional<AtomHeader> find(const AtomHeader &parent, const char *type)
    {
        return AtomWalk(m_file, parent).find(type);
    }

    // Follows a path of atom types from inside parent.
    std::optional<AtomHeader> path(const AtomHeader &parent,
                                   std::initializer_list<const char *> types)
    {
        // Starts at parent itself and searches each type inside the atom found before it, so
        // {"mdia", "hdlr"} finds mdia in the track and then hdlr in mdia; the first missing step
        // ends the walk with none.
        std::optional<AtomHeader> atom = parent;
        for (const char *type : types) {
            atom = find(*atom, type);
            if (!atom)
                return std::nullopt;
        }
        return atom;
    }

private:
    QFile &m_file;
};

// Writes the reason only when the caller passed somewhere to keep it, and always returns none so
// callers can return this call directly.
std::optional<SyncTimecode> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

double SyncTimecode::seconds() const
{
    // A zero timescale gives 0 instead of dividing by zero.
    if (timescale == 0)
        return 0;
    // Frame count times frame length in timescale units; for example, frame 2,160,000 with a
    // duration of 1001 at a timescale of 30000 gives 72,072 s.
    return double(frameNumber) * frameDuration / timescale;
}

QString SyncTimecode::text() const
{
    if (framesPerSecond <= 0)
        return {};
    qint64 frames = frameNumber;
    if (dropFrame) {
        // Counting skips the first frame numbers of every minute but each
        // tenth: add them back to get the displayed label.
        const qint64 dropped = std::llround(framesPerSecond * 0.066666);
        // At 30 fps, dropped is llround(1.99998) = 2, so ten minutes hold 17,982 counted frames
        // and a minute 1,798; counted frame 17,982 becomes 18,000, which is labelled 00:10:00;00.
        const qint64 perTenMinutes = qint64(framesPerSecond) * 600 - dropped * 9;
        const qint64 perMinute = qint64(framesPerSecond) * 60 - dropped;
        const qint64 tens = frames / perTenMinutes;
        const qint64 rest = frames % perTenMinutes;
        frames += dropped * 9 * tens;
        // A remainder of up to dropped frames lies in the ten-minute block's first minute, which
        // skips no numbers; for example, a remainder of 1,800 adds 2 and reads 00:01:00;02.
        if (rest > dropped)
            frames += dropped * ((rest - dropped) / perMinute);
    }
    const qint64 fps = framesPerSecond;
    // Frames and seconds come from the label count, and the hours wrap at 24.
    const qint64 ff = frames % fps;
    const qint64 totalSeconds = frames / fps;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(totalSeconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(dropFrame ? QLatin1Char(';') : QLatin1Char(':'))
        .arg(ff, 2, 10, QLatin1Char('0'));
}

std::optional<SyncTimecode> readMovieTimecode(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    AtomReader reader(file);
    // Scans the file's top level, from offset 0 to its size, for the movie atom.
    const std::optional<AtomHeader> moov = AtomWalk(file, 0, file.size()).find("moov");
    if (!moov)
        return fail(error, QStringLiteral("no movie header"));

    AtomWalk tracks(file, *moov);
    // The first track whose handler is tmcd decides the result: after it is found, any defect
    // returns a failure without trying later tracks.
    while (const std::optional<AtomHeader> trak = tracks.next()) {
        if (!trak->whole() || trak->type != "trak")
            continue;
        const std::optional<AtomHeader> hdlr = reader.path(*trak, {"mdia", "hdlr"});
        // version and flags, pre-defined, then the handler type.
        if (!hdlr || reader.read(hdlr->payload() + 8, 4) != "tmcd")
            continue;
        const std::optional<AtomHeader> stbl = reader.path(*trak, {"mdia", "minf", "stbl"});
        const std::optional<AtomHeader> stsd = stbl ? reader.find(*stbl, "stsd") : std::nullopt;
        if (!stsd)
            return fail(error, QStringLiteral("timecode track without a description"));
        // version and flags, entry count, then the first entry.
        const qint64 entry = stsd->payload() + 8;
        // The first entry begins with a 4-byte size followed by its format type.
        if (reader.read(entry + 4, 4) != "tmcd")
            return fail(error, QStringLiteral("timecode description of another format"));
        // Entry header (8), reserved (6), data reference (2), reserved (4).
        const qint64 fields = entry + 20;
        // Flags, timescale and frame duration are 32-bit fields, followed by the single
        // frames-per-second byte.
        const auto flags = reader.u32(fields);
        const auto timescale = reader.u32(fields + 4);
        const auto frameDuration = reader.u32(fields + 8);
        const QByteArray count = reader.read(fields + 12, 1);
        if (!flags || !timescale || !frameDuration || count.size() != 1)
            return fail(error, QStringLiteral("timecode description cut short"));

        // The first sample sits at the first chunk's offset.
        std::optional<quint64> firstChunk;
        // Looks for 32-bit chunk offsets first, then 64-bit ones; the entry count is at payload +
        // 4, and a count of zero leaves no first chunk.
        if (const auto stco = reader.find(*stbl, "stco")) {
            if (const auto n = reader.u32(stco->payload() + 4); n && *n > 0)
                firstChunk = reader.u32(stco->payload() + 8);
        } else if (const auto co64 = reader.find(*stbl, "co64")) {
            if (const auto n = reader.u32(co64->payload() + 4); n && *n > 0)
                firstChunk = reader.u64(co64->payload() + 8);
        }
        // The first sample is the starting frame number, read as a big-endian 32-bit value at that
        // absolute offset.
        const auto frameNumber = firstChunk ? reader.u32(qint64(*firstChunk)) : std::nullopt;
        if (!frameNumber)
            return fail(error, QStringLiteral("timecode track without a sample"));

        SyncTimecode timecode;
        timecode.frameNumber = *frameNumber;
        timecode.timescale = *timescale;
        timecode.frameDuration = *frameDuration;
        timecode.framesPerSecond = quint8(count.at(0));
        // Bit 0 of the flags marks drop-frame counting.
        timecode.dropFrame = (*flags & 0x1) != 0;
        // A zero timescale, duration or frame rate is rejected, so callers of seconds() and text()
        // always get a rate.
        if (timecode.timescale == 0 || timecode.frameDuration == 0 || timecode.framesPerSecond == 0)
            return fail(error, QStringLiteral("timecode description without a rate"));
        return timecode;
    }
    return fail(error, QStringLiteral("no timecode track"));
}

} // namespace orvendel
