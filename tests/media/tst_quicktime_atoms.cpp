// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one reading of atom headers every movie reader shares: 32-bit and
// 64-bit sizes, size 0, and the damaged forms a cut or crafted file holds,
// the same from a buffer and from a device.
#include "media/movie_index.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"
#include "support/atom_bytes.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace orvendel;

Q_DECLARE_METATYPE(orvendel::AtomFit)

namespace {

using test::atom;
using test::u32;
using test::u64;
using test::wideAtom;

// Size 0: to the end of whatever holds it.
QByteArray openAtom(const char *type, const QByteArray &payload)
{
    return u32(0) + QByteArray(type, 4) + payload;
}

const QByteArray fileType = atom("ftyp", "qt  "); // 12 bytes

QString describe(const AtomHeader &a)
{
    QString text = QStringLiteral("%1 %2 %3 %4")
                       .arg(QString::fromLatin1(a.type))
                       .arg(a.at)
                       .arg(a.headerSize)
                       .arg(a.size);
    if (a.toEnd)
        text += QStringLiteral(" to-end");
    if (a.fit == AtomFit::cut)
        text += QStringLiteral(" cut");
    return text;
}

QStringList walk(AtomWalk walk, AtomFit *ending)
{
    QStringList atoms;
    while (const auto a = walk.next())
        atoms << describe(*a);
    *ending = walk.ending();
    return atoms;
}

} // namespace

class TestQuickTimeAtoms : public QObject
{
    Q_OBJECT

private slots:
    void walksEverySizeForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");         // -1: to the end
        QTest::addColumn<QStringList>("atoms"); // type, at, header, whole size
        QTest::addColumn<AtomFit>("ending");

        const auto all = qint64(-1);
        QTest::newRow("32-bit sizes")
            << fileType + atom("free", {}) << qint64(0) << all
            << QStringList{"ftyp 0 8 12", "free 12 8 8"} << AtomFit::whole;
        QTest::newRow("64-bit size")
            << fileType + wideAtom("mdat", QByteArray(10, 'x')) << qint64(0) << all
            << QStringList{"ftyp 0 8 12", "mdat 12 16 26"} << AtomFit::whole;
        QTest::newRow("size 0 at the top level")
            << fileType + openAtom("mdat", QByteArray(20, 'x')) << qint64(0) << all
            << QStringList{"ftyp 0 8 12", "mdat 12 8 28 to-end"} << AtomFit::whole;
        // The parent is followed by another atom: the child ends with its
        // parent, not with the data.
        const QByteArray parent =
            atom("moov", atom("mvhd", u32(0)) + openAtom("udta", QByteArray(6, 'u')));
        QTest::newRow("size 0 inside a parent")
            << parent + atom("free", {}) << qint64(8) << qint64(parent.size())
            << QStringList{"mvhd 8 8 12", "udta 20 8 14 to-end"} << AtomFit::whole;
        QTest::newRow("empty range")
            << fileType << qint64(12) << all << QStringList{} << AtomFit::whole;

        QTest::newRow("header cut short") << fileType + QByteArray(5, 'x') << qint64(0) << all
                                          << QStringList{"ftyp 0 8 12"} << AtomFit::truncatedHeader;
        QTest::newRow("64-bit size cut short")
            << fileType + u32(1) + "mdat" + u32(0) << qint64(0) << all << QStringList{"ftyp 0 8 12"}
            << AtomFit::truncatedHeader;
        QTest::newRow("size smaller than the header")
            << fileType + u32(7) + "junk" + QByteArray(8, 'x') << qint64(0) << all
            << QStringList{"ftyp 0 8 12"} << AtomFit::tooSmall;
        QTest::newRow("64-bit size smaller than its header")
            << fileType + u32(1) + "mdat" + u64(12) + u32(0) << qint64(0) << all
            << QStringList{"ftyp 0 8 12"} << AtomFit::tooSmall;
        QTest::newRow("size past the end of the file")
            << fileType + u32(100) + "mdat" + QByteArray(10, 'x') << qint64(0) << all
            << QStringList{"ftyp 0 8 12", "mdat 12 8 100 cut"} << AtomFit::cut;
        // The child claims 24 bytes inside a 16-byte payload; the data holds
        // them (the atom after the parent).
        const QByteArray overflowing = atom("trak", u32(24) + "tkhd" + u32(0) + u32(0));
        QTest::newRow("size past the end of the parent")
            << overflowing + atom("free", u32(0)) << qint64(8) << qint64(overflowing.size())
            << QStringList{"tkhd 8 8 24 cut"} << AtomFit::cut;
        QTest::newRow("64-bit size past any file")
            << wideAtom("mdat", {}).left(8) + u64(~quint64(0)) << qint64(0) << all
            << QStringList{"mdat 0 16 9223372036854775807 cut"} << AtomFit::cut;
    }

    void walksEverySizeForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QStringList, atoms);
        QFETCH(AtomFit, ending);
        if (to < 0)
            to = bytes.size();

        AtomFit ended = AtomFit::whole;
        QCOMPARE(walk(AtomWalk(bytes, from, to), &ended), atoms);
        QCOMPARE(ended, ending);

        // A file region reads the same.
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        ended = AtomFit::whole;
        QCOMPARE(walk(AtomWalk(device, from, to), &ended), atoms);
        QCOMPARE(ended, ending);

        // Readers that refuse damage get the atoms only when they fill the
        // range; the others keep the whole atoms before it.
        const auto filling = atomsFilling(bytes, from, to);
        QCOMPARE(filling.has_value(), ending == AtomFit::whole);
        QStringList before;
        for (const AtomHeader &a : atomsBeforeDamage(bytes, from, to))
            before << describe(a);
        QCOMPARE(before, ending == AtomFit::cut ? atoms.mid(0, atoms.size() - 1) : atoms);
    }

    void findSkipsToTheFirstWholeAtomOfAType()
    {
        const QByteArray bytes = fileType + atom("free", {}) + wideAtom("moov", u32(0)) + u32(100) +
                                 "moov" + QByteArray(4, 'x');
        QBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        AtomWalk walk(device, 0, bytes.size());
        const auto moov = walk.find("moov");
        QVERIFY(moov);
        QCOMPARE(describe(*moov), QStringLiteral("moov 20 16 20"));
        // The next one is cut by the end of the file: not found.
        QVERIFY(!walk.find("moov"));
        QCOMPARE(walk.ending(), AtomFit::cut);
    }

    // The index reader takes every size form, and no nesting deeper than an
    // index has.
    void indexReadsEverySizeForm()
    {
        const QByteArray header = atom("mvhd", QByteArray(20, 'h'));
        const QByteArray narrow = atom("moov", atom("trak", atom("tkhd", QByteArray(8, 't'))) +
                                                   header + atom("udta", QByteArray(4, 'u')));
        const QByteArray mixed =
            wideAtom("moov", atom("trak", wideAtom("tkhd", QByteArray(8, 't'))) + header +
                                 openAtom("udta", QByteArray(4, 'u')));
        const auto a = readMovieBoxes(narrow, 0, narrow.size());
        const auto b = readMovieBoxes(mixed, 0, mixed.size());
        QVERIFY(a && b);
        QCOMPARE(a->size(), 1u);
        QCOMPARE(b->size(), 1u);
        const MovieBox &moov = b->front();
        QCOMPARE(moov.children.size(), 3u);
        QCOMPARE(moov.children[0].child("tkhd")->payload, QByteArray(8, 't'));
        QCOMPARE(moov.child("mvhd")->payload, QByteArray(20, 'h'));
        QCOMPARE(moov.child("udta")->payload, QByteArray(4, 'u'));

        QByteArray nested = atom("stbl", {});
        for (int depth = 1; depth < MovieLimits::maximumAtomDepth; ++depth)
            nested = atom("moov", nested);
        QVERIFY(readMovieBoxes(nested, 0, nested.size()));
        nested = atom("moov", nested);
        QVERIFY(!readMovieBoxes(nested, 0, nested.size()));
    }
};

QTEST_GUILESS_MAIN(TestQuickTimeAtoms)
#include "tst_quicktime_atoms.moc"
