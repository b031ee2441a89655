// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading a movie's start timecode and creation time, and writing the
// creation time back, on small hand-built movies.
#include "media/quicktime_movie.h"
#include "support/atom_bytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace orvendel;

namespace {

using test::atom;
using test::u32;
using test::u64;
using test::wideAtom;

// version/flags + creation + modification + the rest of the header.
QByteArray timedHeader(const char *type, bool wide, quint64 creation, int rest)
{
    // The modification time is fixed and differs from every creation time used, so a byte
    // comparison shows that only the creation fields were rewritten.
    constexpr quint64 modification = 3'700'000'000ull;
    // The wide form sets version 1 in the top byte of version/flags and stores 64-bit times.
    // Version 0 stores 32-bit times cut down by the quint32 cast. The default 3'900'000'000 is
    // below 2^32, so both forms hold the same value.
    if (wide)
        return atom(type,
                    u32(0x01000000) + u64(creation) + u64(modification) + QByteArray(rest, '\1'));
    return atom(type, u32(0) + u32(quint32(creation)) + u32(quint32(modification)) +
                          QByteArray(rest, '\1'));
}

// The handler holds version/flags, the component type "mhlr", the four-character subtype and 12
// zero bytes.
QByteArray handler(const char *subtype)
{
    return atom("hdlr", u32(0) + QByteArray("mhlr") + QByteArray(subtype, 4) + QByteArray(12, 0));
}

// With flags 2, bit 0 is clear, so the default timecode is not drop frame. The default rate is
// 30000/1001 with fps 30.
struct Movie
{
    bool wideHeaders = false;
    bool wideChunkOffsets = false;
    bool timecodeTrack = true;
    quint32 flags = 2;
    quint32 timescale = 30000;
    quint32 frameDuration = 1001;
    quint8 fps = 30;
    quint32 startFrame = 1'234'567;
    quint64 creation = 3'900'000'000ull;
};

} // namespace
// Q_DECLARE_METATYPE has to stand at global scope, which is why the anonymous namespace is closed
// around it and then reopened.
Q_DECLARE_METATYPE(Movie)
namespace {

// ftyp, mdat (a video sample and the timecode sample), then moov.
QByteArray build(const Movie &m)
{
    const QByteArray ftyp = atom("ftyp", QByteArray("qt  ") + u32(0x20050300) + "qt  ");
    const qint64 mdatStart = ftyp.size();
    const QByteArray mdat = atom("mdat", QByteArray(100, 'v') + u32(m.startFrame));
    // The ftyp atom is 8 + 4 + 4 + 4 = 20 bytes, so the timecode sample starts at 20 + 8 + 100 =
    // 128. The video chunk offset is 28.
    const qint64 timecodeAt = mdatStart + 8 + 100;

    const QByteArray videoTable =
        atom("stbl", atom("stco", u32(0) + u32(1) + u32(quint32(mdatStart + 8))));
    const QByteArray videoTrak =
        atom("trak", timedHeader("tkhd", m.wideHeaders, m.creation, 60) +
                         atom("mdia", timedHeader("mdhd", m.wideHeaders, m.creation, 8) +
                                          handler("vide") + atom("minf", videoTable)));
    // The entry count is 1, followed by one tmcd entry: 6 reserved bytes, data reference index 1,
    // 4 reserved bytes, then flags, timescale, frame duration, the frame count byte and one
    // reserved byte.
    const QByteArray description =
        u32(0) + u32(1) +
        atom("tmcd", QByteArray(6, 0) + QByteArray("\0\1", 2) + u32(0) + u32(m.flags) +
                         u32(m.timescale) + u32(m.frameDuration) + QByteArray(1, char(m.fps)) +
                         QByteArray(1, 0));
    // Both tables point at byte 128, so the reader has to accept either width.
    const QByteArray offsets = m.wideChunkOffsets
                                   ? atom("co64", u32(0) + u32(1) + u64(quint64(timecodeAt)))
                                   : atom("stco", u32(0) + u32(1) + u32(quint32(timecodeAt)));
    const QByteArray timecodeTrak =
        atom("trak",
             timedHeader("tkhd", m.wideHeaders, m.creation, 60) +
                 atom("mdia", timedHeader("mdhd", m.wideHeaders, m.creation, 8) + handler("tmcd") +
                                  atom("minf", atom("stbl", atom("stsd", description) + offsets))));
    // The video track, whose handler is "vide", comes before the timecode track, so the reader has
    // to pass over it.
    QByteArray moov = timedHeader("mvhd", m.wideHeaders, m.creation, 80) + videoTrak;
    if (m.timecodeTrack)
        moov += timecodeTrak;
    // A wide size field on the index itself, as long files get.
    return ftyp + mdat + wideAtom("moov", moov);
}

// Each test has its own QTemporaryDir, so the fixed name never collides. QFile closes the file
// when it goes out of scope, before the path is returned and read.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

} // namespace

class TestQuickTimeMovie : public QObject
{
    Q_OBJECT

private slots:
    void readsTheStartTimecode_data()
    {
        QTest::addColumn<Movie>("movie");
        QTest::newRow("29.97 drop frame, 32-bit offsets")
            << Movie{.flags = 3, .timescale = 30000, .frameDuration = 1001, .fps = 30};
        QTest::newRow("30 fps, 64-bit offsets")
            << Movie{.wideChunkOffsets = true, .timescale = 3000, .frameDuration = 100};
        // A start frame of 0 checks that zero is read as a value and not taken as a missing
        // timecode.
        QTest::newRow("25 fps, wide headers") << Movie{
            .wideHeaders = true, .timescale = 25, .frameDuration = 1, .fps = 25, .startFrame = 0};
    }

    void readsTheStartTimecode()
    {
        QFETCH(Movie, movie);
        QTemporaryDir dir;
        const QString path = writeFile(dir, build(movie));
        const std::optional<MovieTimecode> timecode = QuickTimeMovie::readTimecode(path);
        QVERIFY(timecode);
        QCOMPARE(timecode->flags, movie.flags);
        QCOMPARE(timecode->timescale, movie.timescale);
        QCOMPARE(timecode->frameDuration, movie.frameDuration);
        QCOMPARE(timecode->framesPerSecond, movie.fps);
        QCOMPARE(timecode->startFrame, movie.startFrame);
        QCOMPARE(timecode->dropFrame(), bool(movie.flags & 1));
    }

    void unreadableMoviesHaveNoTimecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = build(Movie{});
        QTest::newRow("no timecode track") << build(Movie{.timecodeTrack = false});
        // Cutting off the last 10 bytes leaves the wide moov size claiming more than the file
        // holds.
        QTest::newRow("index cut short") << whole.left(whole.size() - 10);
        QTest::newRow("not a movie") << QByteArray("just some text, not atoms at all");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("atom larger than the file") << (u32(0x7fffffff) + QByteArray("moov"));
        // The rest of this movie is well formed, so a frame duration of 0 alone must make the read
        // fail.
        QTest::newRow("zero frame duration") << build(Movie{.frameDuration = 0});
    }

    void unreadableMoviesHaveNoTimecode()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        QVERIFY(!QuickTimeMovie::readTimecode(path));
    }

    void creationTimeIsWrittenIntoEveryHeader_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("32-bit headers") << false;
        QTest::newRow("64-bit headers") << true;
    }

    void creationTimeIsWrittenIntoEveryHeader()
    {
        QFETCH(bool, wide);
        QTemporaryDir dir;
        // Both 3'800'000'000 and 3'912'345'678 are below 2^32, so they survive the 32-bit headers
        // unchanged.
        const Movie original{.wideHeaders = wide, .creation = 3'800'000'000ull};
        const QString path = writeFile(dir, build(original));
        QCOMPARE(QuickTimeMovie::readCreationTime(path), std::optional<quint64>(3'800'000'000ull));

        QVERIFY(QuickTimeMovie::writeCreationTime(path, 3'912'345'678ull));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // Byte for byte the movie built with that creation time: every
        // header changed, nothing else.
        Movie expected = original;
        expected.creation = 3'912'345'678ull;
        // A match means mvhd and both tracks' tkhd and mdhd were rewritten in place, with the
        // modification times and the layout untouched.
        QCOMPARE(written, build(expected));
        QCOMPARE(QuickTimeMovie::readCreationTime(path), std::optional<quint64>(3'912'345'678ull));
        QCOMPARE(QuickTimeMovie::readTimecode(path)->startFrame, original.startFrame);
    }

    void writingIntoANonMovieFails()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QByteArray("plain text"));
        // Text with no atoms cannot be written into or read, and a missing file cannot be written
        // either.
        QVERIFY(!QuickTimeMovie::writeCreationTime(path, 1));
        QVERIFY(!QuickTimeMovie::readCreationTime(path));
        QVERIFY(!QuickTimeMovie::writeCreationTime(dir.filePath(QStringLiteral("missing")), 1));
    }
};

QTEST_GUILESS_MAIN(TestQuickTimeMovie)
#include "tst_quicktime_movie.moc"
