// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Fragment headers whose sound run lost its sample's size and duration (as
// qtmux writes them now and then) are read as meant and repaired in place.
#include "media/movie_fragments.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <algorithm>

using namespace orvendel;

namespace {

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

QByteArray atom(const char *type, const QByteArray &payload)
{
    return u32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ORVENDEL_TEST_DATA "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct RunSpec
{
    quint32 flags;
    quint32 offset;
    std::vector<std::pair<quint32, quint32>> samples; // duration, size (those flagged)
};

// One sound track fragment (track 2, base offset 1000), as qtmux lays it out.
QByteArray soundFragment(quint32 headerFlags, quint32 duration, const std::vector<RunSpec> &runs)
{
    QByteArray header = u32(headerFlags) + u32(2) + u32(0) + u32(1000);
    if (headerFlags & 0x8)
        header += u32(duration);
    if (headerFlags & 0x20)
        header += u32(0xc0);
    QByteArray traf = atom("tfhd", header) + atom("tfdt", u32(0) + u32(48000));
    for (const RunSpec &run : runs) {
        QByteArray body = u32(run.flags) + u32(quint32(run.samples.size())) + u32(run.offset);
        for (const auto &[d, s] : run.samples) {
            if (run.flags & 0x100)
                body += u32(d);
            if (run.flags & 0x200)
                body += u32(s);
        }
        traf += atom("trun", body);
    }
    return atom("moof", atom("mfhd", u32(0) + u32(1)) + atom("traf", traf));
}

std::vector<FragmentSample> samplesOf(const QByteArray &moof, quint64 at = 0)
{
    return movieFragmentSamples(moof, at, {}).value_or(std::vector<FragmentSample>{});
}
} // namespace

class TestMovieFragments : public QObject
{
    Q_OBJECT

private slots:
    // The header from the file ffmpeg could not open (written by qtmux at
    // byte 1255459, its data from byte 724150 on): repaired at the same size,
    // every sample of both tracks has its size, and the samples tile the data
    // exactly.
    void repairsTheSoundRunFromTheField()
    {
        const QByteArray moof = fixture("sound-run-without-sizes.moof");
        QCOMPARE(moof.size(), 1848);
        QVERIFY(!movieFragmentHeaderComplete(moof));

        const std::optional<QByteArray> repaired = repairMovieFragmentHeader(moof);
        QVERIFY(repaired);
        QCOMPARE(repaired->size(), moof.size());
        QVERIFY(movieFragmentHeaderComplete(*repaired));
        // Read as meant before, and the same after.
        const auto meant = samplesOf(moof, 1255459);
        QCOMPARE(samplesOf(*repaired, 1255459), meant);

        std::vector<FragmentSample> sorted = meant;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto &a, const auto &b) { return a.offset < b.offset; });
        quint64 at = 724150;
        for (const FragmentSample &s : sorted) {
            QCOMPARE(s.offset, at);
            QVERIFY(s.duration > 0);
            at += s.size;
        }
        QCOMPARE(at, quint64(1255459));
        const auto sound =
            std::count_if(meant.begin(), meant.end(), [](const auto &s) { return s.track == 2; });
        QVERIFY(sound > 30);
        // The last sound sample: as long and as big as the first.
        const auto last =
            std::find_if(meant.rbegin(), meant.rend(), [](const auto &s) { return s.track == 2; });
        QCOMPARE(last->size, 0x122u);
        QCOMPARE(last->duration, 1024u);
    }

    // A damaged run that claims four billion samples and carries no value
    // per sample (eight bytes say it all) is refused at once, not allocated.
    void refusesARunClaimingBillionsOfSamples()
    {
        const QByteArray header = u32(0x18) + u32(2) + u32(1024) + u32(371);
        const QByteArray run = u32(0) + u32(0xfffffff0);
        const QByteArray moof =
            atom("moof", atom("mfhd", u32(0) + u32(1)) +
                             atom("traf", atom("tfhd", header) + atom("tfdt", u32(0) + u32(0)) +
                                              atom("trun", run)));
        QVERIFY(!movieFragmentSamples(moof, 0, {}).has_value());
        QVERIFY(!repairMovieFragmentHeader(moof).has_value());
    }

    void leavesACompleteHeaderAlone()
    {
        const QByteArray moof = fixture("complete-fragment.moof");
        QVERIFY(!moof.isEmpty());
        QVERIFY(movieFragmentHeaderComplete(moof));
        QVERIFY(!repairMovieFragmentHeader(moof));
        QVERIFY(!repairMovieFragmentHeader(QByteArray("\0\0\0\x10moof", 8)));
    }

    void repairsAtTheSameSize_data()
    {
        QTest::addColumn<QByteArray>("moof");
        QTest::addColumn<QList<quint32>>("durations");
        QTest::addColumn<QList<quint32>>("sizes");
        // The default size lost: the first run stops carrying its size.
        QTest::newRow("size lost")
            << soundFragment(
                   0x29, 1024,
                   {{0x201, 16, {{0, 300}}}, {0x201, 500, {{0, 310}}}, {0x001, 900, {{0, 0}}}})
            << QList<quint32>{1024, 1024, 1024} << QList<quint32>{300, 310, 300};
        // The default duration lost: 8 bytes saved, 4 of them go into a wider
        // decode time (a free atom needs 8).
        QTest::newRow("duration lost")
            << soundFragment(0x21, 0,
                             {{0x301, 16, {{1024, 300}}},
                              {0x301, 500, {{1024, 310}}},
                              {0x201, 900, {{0, 320}}}})
            << QList<quint32>{1024, 1024, 1024} << QList<quint32>{300, 310, 320};
        // Both lost, with room for a free atom.
        QTest::newRow("both lost") << soundFragment(0x21, 0,
                                                    {{0x301, 16, {{1024, 300}, {1024, 290}}},
                                                     {0x301, 700, {{1024, 310}, {1024, 280}}},
                                                     {0x001, 1500, {{0, 0}}}})
                                   << QList<quint32>{1024, 1024, 1024, 1024, 1024}
                                   << QList<quint32>{300, 290, 310, 280, 300};
    }

    void repairsAtTheSameSize()
    {
        QFETCH(QByteArray, moof);
        QFETCH(QList<quint32>, durations);
        QFETCH(QList<quint32>, sizes);
        QVERIFY(!movieFragmentHeaderComplete(moof));
        const std::optional<QByteArray> repaired = repairMovieFragmentHeader(moof);
        QVERIFY(repaired);
        QCOMPARE(repaired->size(), moof.size());
        QVERIFY(movieFragmentHeaderComplete(*repaired));
        const auto samples = samplesOf(*repaired);
        QCOMPARE(qsizetype(samples.size()), sizes.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            QCOMPARE(samples[i].duration, durations[qsizetype(i)]);
            QCOMPARE(samples[i].size, sizes[qsizetype(i)]);
        }
        QCOMPARE(samplesOf(moof), samples);
    }
};

QTEST_GUILESS_MAIN(TestMovieFragments)
#include "tst_movie_fragments.moc"
