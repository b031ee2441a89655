// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/growing_movie.h"

#include "media/big_endian.h"
#include "media/movie_index.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"

#include <algorithm>

namespace orvendel {

namespace {

bool isIdentity(const char *m)
{
    // Nine big-endian 32-bit values; the identity has 1.0 in 16.16 fixed point on the first two
    // diagonal entries and 1.0 in 2.30 in the last.
    static constexpr quint32 identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        if (be32(m + 4 * i) != identity[i])
            return false;
    return true;
}

// Where the track's first edit with media starts it (media units).
qint64 editStart(const MovieBox &trak)
{
    const MovieBox *edts = trak.child("edts");
    const MovieBox *elst = edts ? edts->child("elst") : nullptr;
    // An edit list needs its 8-byte header, version/flags and entry count; without it the track
    // starts at media time 0.
    if (!elst || elst->payload.size() < 8)
        return 0;
    const QByteArray &p = elst->payload;
    const bool v1 = p.at(0) == 1;
    // Version 1 entries hold 64-bit duration and media time plus 4 bytes of rate, 20 bytes;
    // version 0 uses 32-bit fields, 12 bytes.
    const qsizetype entrySize = v1 ? 20 : 12;
    const quint32 entries = be32(p.constData() + 4);
    // Also stops at the first entry that would run past the payload, so an entry count larger than
    // the data cannot read out of bounds.
    for (quint32 e = 0; e < entries && 8 + qsizetype(e + 1) * entrySize <= p.size(); ++e) {
        const char *entry = p.constData() + 8 + qsizetype(e) * entrySize;
        // Version 0 media times are read signed, so 0xFFFFFFFF is -1, an empty edit, and is
        // skipped; the first non-negative time is the answer.
        const qint64 mediaTime = v1 ? qint64(be64(entry + 8)) : qint64(qint32(be32(entry + 4)));
        if (mediaTime >= 0)
            return mediaTime;
    }
    return 0;
}

} // namespace

// The file is opened on first use by readFirstIndex.
GrowingMovie::GrowingMovie(const QString &path) : m_file(path) {}

const GrowingMovie::Track *GrowingMovie::track(quint32 id) const
{
    // Linear search; nullptr for an ID that the first index did not list.
    for (const Track &t : m_tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

std::optional<std::pair<qint64, QByteArray>> GrowingMovie::findIndex()
{
    AtomWalk walk(m_file, 0, m_file.size());
    // Walks the top-level atoms from the start and gives up at the first one not fully written, so
    // nothing behind an unfinished atom is reached yet.
    while (const std::optional<AtomHeader> atom = walk.next()) {
        // An atom whose size is not written yet is not whole either.
        if (!atom->whole() || atom->toEnd)
            return std::nullopt;
        if (atom->type == "moov") {
            // An index larger than the limit is refused rather than read into memory.
            if (atom->size > MovieLimits::maximumIndexBytes || !m_file.seek(atom->at))
                return std::nullopt;
            QByteArray bytes = m_file.read(atom->size);
            if (bytes.size() != atom->size)
                return std::nullopt;
            return std::pair{atom->at, bytes};
        }
    }
    return std::nullopt;
}

void GrowingMovie::give(Samples &out, quint32 track, quint64 offset, quint32 size, quint32 duration,
                        qint64 compositionOffset, bool sync)
{
    // Created at zero for a track's first sample. Decode times are the running sum of durations:
    // after three samples of 1000 units, the fourth starts at 3000. count, lastOffset and lastSize
    // let readRest check that the finished index continues what was given.
    Given &given = m_given[track];
    out.push_back({track, offset, size, given.decodeTime, duration, compositionOffset, sync});
    ++given.count;
    given.decodeTime += duration;
    given.lastOffset = offset;
    given.lastSize = size;
}

std::variant<bool, QString> GrowingMovie::readFirstIndex()
{
    // An error string for a file that cannot be opened or a malformed index, false while no whole
    // moov is written yet, true once tracks and defaults are stored.
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
        return m_file.errorString();
    const auto index = findIndex();
    if (!index)
        return false;
    const auto boxes = readMovieBoxes(index->second, 0, index->second.size());
    if (!boxes || boxes->size() != 1 || boxes->front().type != "moov")
        return QStringLiteral("The movie's first index cannot be read.");
    const MovieBox &moov = boxes->front();
    const MovieBox *mvex = moov.child("mvex");
    if (!mvex)
        return QStringLiteral("The movie is not written in fragments.");
    for (const MovieBox &b : mvex->children) {
        if (b.type == "trex" && b.payload.size() >= 24) {
            const char *p = b.payload.constData();
            // After version/flags comes the track ID at 4; the default duration, size and flags at
            // 12, 16 and 20 are kept by track ID for movieFragmentSamples.
            m_defaults[be32(p + 4)] = {be32(p + 12), be32(p + 16), be32(p + 20)};
        }
    }
    for (const MovieBox &trak : moov.children) {
        if (trak.type != "trak")
            continue;
        const MovieBox *tkhd = trak.child("tkhd");
        const MovieBox *mdia = trak.child("mdia");
        const MovieBox *mdhd = mdia ? mdia->child("mdhd") : nullptr;
        const MovieBox *hdlr = mdia ? mdia->child("hdlr") : nullptr;
        const MovieBox *minf = mdia ? mdia->child("minf") : nullptr;
        const MovieBox *stbl = minf ? minf->child("stbl") : nullptr;
        const MovieBox *stsd = stbl ? stbl->child("stsd") : nullptr;
        const std::optional<quint32> scale = mdhd ? movieTimescale(*mdhd) : std::nullopt;
        if (!tkhd || !scale || !hdlr || hdlr->payload.size() < 12 || !stsd ||
            stsd->payload.size() < 16)
            return QStringLiteral("A track of the movie cannot be read.");
        const QByteArray &th = tkhd->payload;
        // Version 1 widens the times and the duration to 64 bits: the track ID moves by 8 bytes
        // and every field after the duration by 12.
        const qsizetype shift = !th.isEmpty() && th.at(0) == 1 ? 12 : 0;
        if (th.size() < 84 + shift)
            return QStringLiteral("A track of the movie cannot be read.");
        Track track;
        track.id = be32(th.constData() + 12 + (shift ? 8 : 0));
        track.handler = hdlr->payload.mid(8, 4);
        track.timescale = *scale;
        track.upright = isIdentity(th.constData() + 40 + shift);
        // Width and height are 16.16 fixed point; shifting right by 16 drops the fraction.
        track.size = QSize(int(be32(th.constData() + 76 + shift) >> 16),
                           int(be32(th.constData() + 80 + shift) >> 16));
        const quint32 entrySize = be32(stsd->payload.constData() + 8);
        // The first sample description's size sits at 8 and must cover its 8-byte size and format
        // header yet fit in the payload; entry keeps only the bytes after that header.
        if (entrySize < 8 || 8 + qsizetype(entrySize) > stsd->payload.size())
            return QStringLiteral("A track of the movie cannot be read.");
        track.format = stsd->payload.mid(12, 4);
        track.entry = stsd->payload.mid(16, entrySize - 8);
        track.editMediaTime = editStart(trak);
        m_tracks.push_back(track);
    }
    // Fragments are read from just after the first index.
    m_cursor = index->first + index->second.size();
    m_indexRead = true;
    return true;
}

std::variant<GrowingMovie::Samples, QString> GrowingMovie::readAppended()
{
    Samples out;
    if (!m_indexRead) {
        const auto read = readFirstIndex();
        if (const QString *error = std::get_if<QString>(&read))
            return *error;
        // false: no whole index yet, so nothing is given and the next call tries again.
        if (!std::get<bool>(read))
            return out;
        // The first second: its index is a regular one.
        const auto index = findIndex();
        const auto boxes =
            index ? readMovieBoxes(index->second, 0, index->second.size()) : std::nullopt;
        if (!boxes || boxes->empty())
            return QStringLiteral("The movie's first index cannot be read.");
        for (const MovieBox &trak : boxes->front().children) {
            if (trak.type != "trak")
                continue;
            const MovieBox *tkhd = trak.child("tkhd");
            const MovieBox *mdia = trak.child("mdia");
            const MovieBox *minf = mdia ? mdia->child("minf") : nullptr;
            const MovieBox *stbl = minf ? minf->child("stbl") : nullptr;
            const qsizetype shift = tkhd->payload.at(0) == 1 ? 8 : 0;
            const quint32 id = be32(tkhd->payload.constData() + 12 + shift);
            const auto samples = stbl ? readSampleTables(*stbl) : std::nullopt;
            if (!samples)
                return QStringLiteral("The movie's first index cannot be read.");
            // Timecode tracks are stored but their samples are never given, here and in fragments.
            if (track(id)->handler == "tmcd")
                continue;
            for (const MovieSample &s : *samples)
                give(out, id, s.offset, s.size, s.duration, s.compositionOffset, s.sync);
        }
    }

    // Each pass handles one atom at m_cursor; a break leaves the cursor on an unfinished atom so
    // the next call reads it again.
    while (!m_ended) {
        const qint64 fileSize = m_file.size();
        const AtomHeader head = readAtomHeader(m_file, m_cursor, fileSize);
        // A header not all written yet, or a size the muxer has not written
        // yet (0 until then): not whole yet.
        if (head.fit == AtomFit::truncatedHeader || head.toEnd)
            break;
        if (head.fit == AtomFit::tooSmall)
            return QStringLiteral("The movie's fragments cannot be read.");
        if (head.type == "moov") {
            // The final index: the recorder is finishing the movie.
            m_ended = true;
            break;
        }
        if (!head.whole())
            break;
        if (head.type == "moof") {
            if (head.size > MovieLimits::maximumFragmentHeaderBytes || !m_file.seek(m_cursor))
                return QStringLiteral("The movie's fragments cannot be read.");
            const QByteArray moof = m_file.read(head.size);
            const auto samples = movieFragmentSamples(moof, quint64(m_cursor), m_defaults);
            if (moof.size() != head.size || !samples)
                return QStringLiteral("A fragment header of the movie cannot be read.");
            // All or nothing: if any sample of this fragment ends past the file's current size,
            // none is given and the cursor stays on this moof until its data is written.
            const bool whole =
                std::all_of(samples->begin(), samples->end(), [&](const FragmentSample &s) {
                    return s.offset + s.size <= quint64(fileSize);
                });
            if (!whole)
                break;
            for (const FragmentSample &s : *samples) {
                const Track *t = track(s.track);
                if (!t)
                    return QStringLiteral("A fragment of the movie names an unknown track.");
                if (t->handler != "tmcd")
                    give(out, s.track, s.offset, s.size, s.duration, s.compositionOffset, s.sync);
            }
        } else if (head.type != "mdat" && head.type != "free" && head.type != "skip") {
            return QStringLiteral("The movie holds an unexpected atom.");
        }
        m_cursor = head.end();
    }
    // Tracks interleave in the file; sorting by offset lets the caller read forward, and
    // stable_sort keeps equal offsets in the order given.
    std::stable_sort(out.begin(), out.end(),
                     [](const Sample &a, const Sample &b) { return a.offset < b.offset; });
    return out;
}

std::variant<GrowingMovie::Samples, QString> GrowingMovie::readRest()
{
    // Needs the tracks and per-track counts that readFirstIndex and readAppended left behind.
    if (!m_indexRead)
        return QStringLiteral("The movie was finished before it was followed.");
    const auto index = findIndex();
    const auto boxes =
        index ? readMovieBoxes(index->second, 0, index->second.size()) : std::nullopt;
    if (!boxes || boxes->size() != 1 || boxes->front().type != "moov" ||
        boxes->front().child("mvex"))
        return QStringLiteral("The finished movie's index cannot be read.");
    Samples out;
    for (const MovieBox &trak : boxes->front().children) {
        if (trak.type != "trak")
            continue;
        const MovieBox *tkhd = trak.child("tkhd");
        const MovieBox *mdia = trak.child("mdia");
        const MovieBox *minf = mdia ? mdia->child("minf") : nullptr;
        const MovieBox *stbl = minf ? minf->child("stbl") : nullptr;
        if (!tkhd || tkhd->payload.size() < 24 || !stbl)
            return QStringLiteral("The finished movie's index cannot be read.");
        const qsizetype shift = tkhd->payload.at(0) == 1 ? 8 : 0;
        const quint32 id = be32(tkhd->payload.constData() + 12 + shift);
        const Track *t = track(id);
        if (!t)
            return QStringLiteral("The finished movie has a track its fragments did not have.");
        if (t->handler == "tmcd")
            continue;
        const auto samples = readSampleTables(*stbl);
        if (!samples)
            return QStringLiteral("The finished movie's index cannot be read.");
        // Copied by value; operator[] inserts a zero entry for a track that got no samples, so all
        // of its finished samples count as new.
        const Given given = m_given[id];
        if (samples->size() < given.count)
            return QStringLiteral("The finished movie holds fewer samples than were written.");
        // Example: after 90 samples were given, entry 89 of the finished table must have the same
        // offset and size as the last one given, or the remaining samples cannot be trusted to
        // follow on.
        if (given.count > 0) {
            const MovieSample &last = (*samples)[given.count - 1];
            if (last.offset != given.lastOffset || last.size != given.lastSize)
                return QStringLiteral("The finished movie's samples moved.");
        }
        for (size_t i = given.count; i < samples->size(); ++i) {
            const MovieSample &s = (*samples)[i];
            // give continues each track's decode time from what was already given.
            give(out, id, s.offset, s.size, s.duration, s.compositionOffset, s.sync);
        }
    }
    // Keeps readAppended's loop from running again.
    m_ended = true;
    std::stable_sort(out.begin(), out.end(),
                     [](const Sample &a, const Sample &b) { return a.offset < b.offset; });
    return out;
}

std::optional<QByteArray> GrowingMovie::read(const Sample &sample)
{
    // Nothing when the seek fails or fewer than sample.size bytes can be read.
    if (!m_file.seek(qint64(sample.offset)))
        return std::nullopt;
    QByteArray bytes = m_file.read(sample.size);
    if (bytes.size() != qsizetype(sample.size))
        return std::nullopt;
    return bytes;
}

double GrowingMovie::secondsGiven(quint32 id) const
{
    // Example: 90000 given units at a timescale of 30000 are 3 seconds; an unknown track or a zero
    // timescale gives 0.
    const auto given = m_given.find(id);
    const Track *t = track(id);
    if (given == m_given.end() || !t || t->timescale == 0)
        return 0;
    return double(given->second.decodeTime) / t->timescale;
}

} // namespace orvendel
