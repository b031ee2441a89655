// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/interrupted_movie.h"

#include "media/big_endian.h"
#include "media/movie_fragments.h"
#include "media/movie_index.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <vector>

namespace orvendel::InterruptedMovie {

namespace {

// The file's top-level atoms from start, up to the first one that does not
// fit; one cut off by the end of the file ends the list, marked as such.
std::vector<AtomHeader> topAtoms(QFile &file, qint64 start = 0)
{
    std::vector<AtomHeader> atoms;
    AtomWalk walk(file, start, file.size());
    while (const std::optional<AtomHeader> atom = walk.next())
        atoms.push_back(*atom);
    return atoms;
}

using Box = MovieBox;
using Sample = MovieSample;

QByteArray writeBox(const Box &box)
{
    QByteArray body;
    if (box.container)
        for (const Box &b : box.children)
            body.append(writeBox(b));
    else
        body = box.payload;
    QByteArray out;
    put32(out, quint32(body.size() + 8));
    out.append(box.type);
    out.append(body);
    return out;
}

Box leaf(const char *type, const QByteArray &payload)
{
    Box b;
    b.type = QByteArray(type, 4);
    b.payload = payload;
    return b;
}

struct Track
{
    quint32 id = 0;
    quint32 timescale = 0;
    QByteArray handler;
    Box *trak = nullptr;
    std::vector<Sample> samples;
};

// The regular tables of a track's samples: chunks of samples that follow
// each other in the file.
void writeTables(Box &stbl, const std::vector<Sample> &samples)
{
    std::vector<Box> kept;
    for (Box &b : stbl.children) {
        static const QByteArrayList replaced = {"stts", "ctts", "stsc", "stsz", "stco",
                                                "co64", "stss", "sdtp", "stps"};
        if (!replaced.contains(b.type))
            kept.push_back(std::move(b));
    }
    stbl.children = std::move(kept);

    QByteArray stts;
    std::vector<std::pair<quint32, quint32>> durations;
    for (const Sample &s : samples) {
        if (!durations.empty() && durations.back().second == s.duration)
            ++durations.back().first;
        else
            durations.push_back({1, s.duration});
    }
    put32(stts, 0);
    put32(stts, quint32(durations.size()));
    for (const auto &[count, duration] : durations) {
        put32(stts, count);
        put32(stts, duration);
    }
    stbl.children.push_back(leaf("stts", stts));

    const bool anyOffset = std::any_of(samples.begin(), samples.end(),
                                       [](const Sample &s) { return s.compositionOffset != 0; });
    if (anyOffset) {
        const bool negative = std::any_of(samples.begin(), samples.end(),
                                          [](const Sample &s) { return s.compositionOffset < 0; });
        std::vector<std::pair<quint32, qint64>> offsets;
        for (const Sample &s : samples) {
            if (!offsets.empty() && offsets.back().second == s.compositionOffset)
                ++offsets.back().first;
            else
                offsets.push_back({1, s.compositionOffset});
        }
        QByteArray ctts;
        put32(ctts, negative ? 0x01000000 : 0);
        put32(ctts, quint32(offsets.size()));
        for (const auto &[count, offset] : offsets) {
            put32(ctts, count);
            put32(ctts, quint32(offset));
        }
        stbl.children.push_back(leaf("ctts", ctts));
    }

    if (std::any_of(samples.begin(), samples.end(), [](const Sample &s) { return !s.sync; })) {
        QByteArray stss;
        std::vector<quint32> syncs;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].sync)
                syncs.push_back(quint32(i + 1));
        put32(stss, 0);
        put32(stss, quint32(syncs.size()));
        for (quint32 number : syncs)
            put32(stss, number);
        stbl.children.push_back(leaf("stss", stss));
    }

    std::vector<quint64> chunks;
    std::vector<quint32> perChunk;
    quint64 end = 0;
    for (const Sample &s : samples) {
        if (chunks.empty() || s.offset != end) {
            chunks.push_back(s.offset);
            perChunk.push_back(0);
        }
        ++perChunk.back();
        end = s.offset + s.size;
    }
    QByteArray stsc;
    std::vector<std::pair<quint32, quint32>> runs; // first chunk, samples per chunk
    for (size_t c = 0; c < perChunk.size(); ++c)
        if (runs.empty() || runs.back().second != perChunk[c])
            runs.push_back({quint32(c + 1), perChunk[c]});
    put32(stsc, 0);
    put32(stsc, quint32(runs.size()));
    for (const auto &[first, count] : runs) {
        put32(stsc, first);
        put32(stsc, count);
        put32(stsc, 1);
    }
    stbl.children.push_back(leaf("stsc", stsc));

    QByteArray stsz;
    put32(stsz, 0);
    put32(stsz, 0);
    put32(stsz, quint32(samples.size()));
    for (const Sample &s : samples)
        put32(stsz, s.size);
    stbl.children.push_back(leaf("stsz", stsz));

    const bool wide = !chunks.empty() && chunks.back() > 0xffffffffull;
    QByteArray offsets;
    put32(offsets, 0);
    put32(offsets, quint32(chunks.size()));
    for (quint64 c : chunks)
        wide ? put64(offsets, c) : put32(offsets, quint32(c));
    stbl.children.push_back(leaf(wide ? "co64" : "stco", offsets));
}

// A header's duration field: mvhd, mdhd (version 0 at 16, 1 at 24) and tkhd
// (version 0 at 20, 1 at 28).
bool setDuration(Box &box, quint64 duration)
{
    QByteArray &p = box.payload;
    if (p.isEmpty())
        return false;
    const bool v1 = p.at(0) == 1;
    const qsizetype at = (box.type == "tkhd" ? 20 : 16) + (v1 ? 8 : 0);
    if (p.size() < at + (v1 ? 8 : 4))
        return false;
    if (v1)
        qToBigEndian<quint64>(duration, p.data() + at);
    else
        qToBigEndian<quint32>(quint32(std::min<quint64>(duration, 0xffffffffu)), p.data() + at);
    return true;
}

quint64 rescale(quint64 value, quint32 from, quint32 to)
{
    return from == 0 ? 0 : quint64((long double)(value)*to / from);
}

// Fits the track's edit list to its new length; returns the track's length
// in the movie's timescale.
quint64 fitEdits(Box &trak, quint64 mediaDuration, quint32 mediaScale, quint32 movieScale)
{
    const quint64 inMovie = rescale(mediaDuration, mediaScale, movieScale);
    Box *edts = trak.child("edts");
    Box *elst = edts ? edts->child("elst") : nullptr;
    if (!elst || elst->payload.size() < 8)
        return inMovie;
    QByteArray &p = elst->payload;
    const bool v1 = p.at(0) == 1;
    const qsizetype entrySize = v1 ? 20 : 12;
    const quint32 entries = be32(p.constData() + 4);
    if (entries == 0 || p.size() < 8 + qsizetype(entries) * entrySize)
        return inMovie;
    quint64 total = 0;
    for (quint32 e = 0; e < entries; ++e) {
        char *entry = p.data() + 8 + qsizetype(e) * entrySize;
        const qint64 mediaTime = v1 ? qint64(be64(entry + 8)) : qint64(qint32(be32(entry + 4)));
        quint64 length = v1 ? be64(entry) : be32(entry);
        if (e + 1 == entries && mediaTime >= 0) {
            const quint64 skipped = rescale(quint64(mediaTime), mediaScale, movieScale);
            length = inMovie > skipped ? inMovie - skipped : 0;
            if (v1)
                qToBigEndian<quint64>(length, entry);
            else
                qToBigEndian<quint32>(quint32(std::min<quint64>(length, 0xffffffffu)), entry);
        }
        total += length;
    }
    return total;
}

struct Reader
{
    QFile file;
    std::vector<AtomHeader> atoms;
    const AtomHeader *moov = nullptr;
    QByteArray index;
};

// qtmux finishes a fragmented movie in three steps: it renames its first
// index "hoov" (so that readers skip it), makes the first data atom span
// everything before the end, and writes the final index there. A process
// stopped in between leaves the first index under that name, at the top
// level or inside the joined data atom. Where it is, if anywhere.
std::optional<qint64> findRenamedIndex(Reader &reader)
{
    for (const AtomHeader &atom : reader.atoms)
        if (atom.type == "hoov" && atom.whole())
            return atom.at;
    const auto data = std::find_if(reader.atoms.begin(), reader.atoms.end(),
                                   [](const AtomHeader &a) { return a.type == "mdat"; });
    if (data == reader.atoms.end())
        return std::nullopt;
    // The first index follows the first second's data: a few megabytes in.
    const qint64 fileSize = reader.file.size();
    const qint64 from = data->payload();
    const qint64 to = std::min(fileSize, from + MovieLimits::renamedIndexSearchBytes);
    constexpr qint64 block = 4 * 1024 * 1024;
    // Blocks overlap by a header with a 64-bit size and its first child's.
    constexpr qint64 overlap = 32;
    for (qint64 at = from; at < to; at += block) {
        if (!reader.file.seek(at))
            return std::nullopt;
        const QByteArray bytes = reader.file.read(std::min(block + overlap, to - at));
        for (qsizetype i = bytes.indexOf("hoov"); i >= 0; i = bytes.indexOf("hoov", i + 1)) {
            if (i < 4)
                continue;
            const AtomHeader atom =
                parseAtomHeader(QByteArrayView(bytes).sliced(i - 4), at + i - 4, fileSize);
            // An index starts with its movie header.
            const qsizetype firstChild = i - 4 + atom.headerSize;
            if (atom.whole() && atom.payloadSize() >= 8 && bytes.mid(firstChild + 4, 4) == "mvhd")
                return atom.at;
        }
    }
    return std::nullopt;
}

std::optional<QString> open(Reader &reader, const QString &path)
{
    reader.file.setFileName(path);
    if (!reader.file.open(QIODevice::ReadOnly))
        return reader.file.errorString();
    reader.atoms = topAtoms(reader.file);
    for (const AtomHeader &atom : reader.atoms) {
        if (atom.type == "moov" && atom.whole()) {
            reader.moov = &atom;
            return std::nullopt;
        }
    }
    if (const std::optional<qint64> renamed = findRenamedIndex(reader)) {
        // The atoms up to the first data atom, then those from the index on.
        std::vector<AtomHeader> atoms;
        for (const AtomHeader &atom : reader.atoms) {
            if (atom.at >= *renamed)
                break;
            atoms.push_back(atom);
            if (atom.type == "mdat")
                break;
        }
        for (const AtomHeader &atom : topAtoms(reader.file, *renamed))
            atoms.push_back(atom);
        reader.atoms = std::move(atoms);
        for (const AtomHeader &atom : reader.atoms) {
            if (atom.at == *renamed && atom.whole()) {
                reader.moov = &atom;
                break;
            }
        }
    }
    return std::nullopt;
}

bool readIndex(Reader &reader)
{
    const AtomHeader &m = *reader.moov;
    if (m.size > MovieLimits::maximumIndexBytes || !reader.file.seek(m.at))
        return false;
    reader.index = reader.file.read(m.size);
    if (reader.index.size() != m.size)
        return false;
    // A renamed first index reads as the index it was.
    if (reader.index.mid(4, 4) == "hoov")
        reader.index.replace(4, 4, "moov");
    return true;
}

} // namespace

State stateOf(const QString &path)
{
    Reader reader;
    if (open(reader, path))
        return State::regular;
    if (!reader.moov) {
        // Written by us and cut off: a file type, then the sound and
        // pictures of the first second without their index.
        const bool movieStart = !reader.atoms.empty() && reader.atoms.front().type == "ftyp";
        const bool hasData = std::any_of(reader.atoms.begin(), reader.atoms.end(),
                                         [](const AtomHeader &a) { return a.type == "mdat"; });
        return movieStart && hasData ? State::noIndex : State::regular;
    }
    if (!readIndex(reader))
        return State::regular;
    const auto boxes = readMovieBoxes(reader.index, 0, reader.index.size());
    if (!boxes || boxes->empty())
        return State::regular;
    Box moov = boxes->front();
    return moov.child("mvex") ? State::fragmented : State::regular;
}

std::variant<Finished, QString> finish(const QString &source, const QString &target)
{
    Reader reader;
    if (const auto error = open(reader, source))
        return *error;
    if (!reader.moov)
        return QStringLiteral("The recording stopped before its first second was written; "
                              "nothing in it can be read.");
    if (!readIndex(reader))
        return QStringLiteral("The movie's index cannot be read.");
    auto boxes = readMovieBoxes(reader.index, 0, reader.index.size());
    if (!boxes || boxes->size() != 1 || !boxes->front().container)
        return QStringLiteral("The movie's index cannot be read.");
    Box moov = std::move(boxes->front());
    Box *mvhd = moov.child("mvhd");
    const std::optional<quint32> movieScale = mvhd ? movieTimescale(*mvhd) : std::nullopt;
    if (!movieScale)
        return QStringLiteral("The movie's index cannot be read.");

    std::map<quint32, FragmentTrackDefaults> defaults;
    if (Box *mvex = moov.child("mvex")) {
        for (const Box &b : mvex->children) {
            if (b.type == "trex" && b.payload.size() >= 24) {
                const char *p = b.payload.constData();
                defaults[be32(p + 4)] = {be32(p + 12), be32(p + 16), be32(p + 20)};
            }
        }
    } else {
        return QStringLiteral("The movie is already finished.");
    }

    std::vector<Track> tracks;
    for (Box &b : moov.children) {
        if (b.type != "trak")
            continue;
        Track track;
        track.trak = &b;
        Box *tkhd = b.child("tkhd");
        Box *mdia = b.child("mdia");
        Box *mdhd = mdia ? mdia->child("mdhd") : nullptr;
        Box *hdlr = mdia ? mdia->child("hdlr") : nullptr;
        Box *minf = mdia ? mdia->child("minf") : nullptr;
        Box *stbl = minf ? minf->child("stbl") : nullptr;
        const auto scale = mdhd ? movieTimescale(*mdhd) : std::nullopt;
        if (!tkhd || tkhd->payload.size() < 16 || !scale || !hdlr || hdlr->payload.size() < 12 ||
            !stbl)
            return QStringLiteral("A track of the movie cannot be read.");
        const bool v1 = tkhd->payload.at(0) == 1;
        track.id = be32(tkhd->payload.constData() + (v1 ? 20 : 12));
        track.timescale = *scale;
        track.handler = hdlr->payload.mid(8, 4);
        auto samples = readSampleTables(*stbl);
        if (!samples)
            return QStringLiteral("A track of the movie cannot be read.");
        track.samples = std::move(*samples);
        tracks.push_back(std::move(track));
    }
    if (tracks.empty())
        return QStringLiteral("The movie has no tracks.");

    // The data of the first second: the one data atom before the index.
    const AtomHeader *firstData = nullptr;
    for (const AtomHeader &a : reader.atoms) {
        if (&a == reader.moov)
            break;
        if (a.type == "mdat" && a.whole())
            firstData = &a;
    }
    if (!firstData)
        return QStringLiteral("The movie's data cannot be found.");

    Finished finished;
    qint64 dataEnd = reader.moov->at + reader.moov->size;
    const qint64 fileSize = reader.file.size();
    bool afterIndex = false;
    for (const AtomHeader &a : reader.atoms) {
        if (&a == reader.moov) {
            afterIndex = true;
            continue;
        }
        if (!afterIndex || a.type != "moof" || !a.whole())
            continue;
        if (a.size > MovieLimits::maximumFragmentHeaderBytes || !reader.file.seek(a.at))
            break;
        const QByteArray moof = reader.file.read(a.size);
        const auto samples = movieFragmentSamples(moof, quint64(a.at), defaults);
        if (moof.size() != a.size || !samples)
            break;
        bool whole = true;
        for (const FragmentSample &s : *samples)
            whole = whole && s.size > 0 && s.offset + s.size <= quint64(a.at);
        if (!whole)
            break;
        for (const FragmentSample &s : *samples) {
            auto track = std::find_if(tracks.begin(), tracks.end(),
                                      [&](const Track &t) { return t.id == s.track; });
            if (track == tracks.end())
                continue;
            track->samples.push_back({s.offset, s.size, s.duration, s.sync, s.compositionOffset});
        }
        ++finished.fragmentsKept;
        dataEnd = a.at + a.size;
    }
    finished.bytesLeftOut = fileSize - dataEnd;

    // New tables and lengths; the timecode track's one sample spans the
    // movie.
    quint64 movieDuration = 0;
    std::vector<std::pair<Track *, quint64>> lengths;
    for (Track &track : tracks) {
        if (track.handler == "tmcd")
            continue;
        quint64 media = 0;
        for (const Sample &s : track.samples)
            media += s.duration;
        Box *mdia = track.trak->child("mdia");
        setDuration(*mdia->child("mdhd"), media);
        const quint64 length = fitEdits(*track.trak, media, track.timescale, *movieScale);
        setDuration(*track.trak->child("tkhd"), length);
        movieDuration = std::max(movieDuration, length);
    }
    for (Track &track : tracks) {
        if (track.handler == "tmcd" && track.samples.size() == 1) {
            const quint64 media = rescale(movieDuration, *movieScale, track.timescale);
            track.samples.front().duration = quint32(std::min<quint64>(media, 0xffffffffu));
            setDuration(*track.trak->child("mdia")->child("mdhd"), media);
            setDuration(*track.trak->child("tkhd"), movieDuration);
            fitEdits(*track.trak, media, track.timescale, *movieScale);
        }
        writeTables(*track.trak->child("mdia")->child("minf")->child("stbl"), track.samples);
    }
    setDuration(*mvhd, movieDuration);
    std::vector<Box> kept;
    for (Box &b : moov.children)
        if (b.type != "mvex")
            kept.push_back(std::move(b));
    moov.children = std::move(kept);
    const QByteArray index = writeBox(moov);

    // The file up to its last whole fragment, every byte of it in one data
    // atom (the old index and fragment headers inside it are skipped by
    // every reader), and the new index after it.
    qint64 dataAt = firstData->at;
    const quint64 dataSize = quint64(dataEnd - dataAt);
    QByteArray dataHeader;
    if (firstData->headerSize == 16) {
        put32(dataHeader, 1);
        dataHeader.append("mdat", 4);
        put64(dataHeader, dataSize);
    } else if (dataSize <= 0xffffffffull) {
        put32(dataHeader, quint32(dataSize));
        dataHeader.append("mdat", 4);
    } else {
        // Over 4 GB: the free atom the muxer leaves before it holds the
        // wider header.
        const auto before =
            std::find_if(reader.atoms.begin(), reader.atoms.end(),
                         [&](const AtomHeader &a) { return a.at + a.size == dataAt; });
        if (before == reader.atoms.end() || before->type != "free" || before->size != 8)
            return QStringLiteral("The movie's data cannot be joined into one.");
        dataAt = before->at;
        put32(dataHeader, 1);
        dataHeader.append("mdat", 4);
        put64(dataHeader, quint64(dataEnd - dataAt));
    }

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    if (!reader.file.seek(0))
        return reader.file.errorString();
    qint64 copied = 0;
    constexpr qint64 block = 4 * 1024 * 1024;
    while (copied < dataEnd) {
        QByteArray chunk = reader.file.read(std::min(block, dataEnd - copied));
        if (chunk.isEmpty())
            return QStringLiteral("The movie could not be read: ") + reader.file.errorString();
        // The joined data header lands in the first block.
        if (copied <= dataAt && dataAt + dataHeader.size() <= copied + chunk.size())
            chunk.replace(dataAt - copied, dataHeader.size(), dataHeader);
        if (out.write(chunk) != chunk.size())
            return out.errorString();
        copied += chunk.size();
    }
    if (out.write(index) != index.size() || !out.commit())
        return out.errorString();

    finished.seconds = double(movieDuration) / *movieScale;
    finished.tracks = int(tracks.size());
    for (const Track &track : tracks) {
        finished.pictureTracks += track.handler == "vide";
        finished.soundTracks += track.handler == "soun";
    }
    return finished;
}

} // namespace orvendel::InterruptedMovie
