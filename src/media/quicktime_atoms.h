// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

class QIODevice;

namespace orvendel {

// Where an atom lies against the range it was read in (a buffer, a parent's
// payload, a file or a part of one).
enum class AtomFit {
    whole,           // it ends inside the range
    cut,             // its header reads, but it runs past the end of the range
    truncatedHeader, // the range ends inside its header
    tooSmall,        // its size is smaller than its own header
};

// The header of one QuickTime atom (an ISO base media "box"). Its size is
// read the same way for every reader of movies: a 32-bit size; or 1, then a
// 64-bit size after the type; or 0: the atom runs to the end of the range it
// is read in (its parent's payload, or the file). A file still being written
// can hold a 0 that is not final yet: toEnd tells such an atom apart.
struct AtomHeader
{
    QByteArray type;       // four characters; empty when the header is cut short
    qint64 at = 0;         // where its size field is
    qint64 headerSize = 8; // 8, or 16 with a 64-bit size
    qint64 size = 0;       // the whole atom, header included
    bool toEnd = false;    // its size was written as 0
    AtomFit fit = AtomFit::whole;

    qint64 payload() const { return at + headerSize; }
    qint64 end() const { return at + size; }
    qint64 payloadSize() const { return size - headerSize; }
    bool whole() const { return fit == AtomFit::whole; }
};

// The header of the atom at `at` of a range that ends at `end`, from head:
// the range's bytes from `at` on (16 are enough). A cut atom's size is as
// written, but at + size never overflows.
AtomHeader parseAtomHeader(QByteArrayView head, qint64 at, qint64 end);
// The same from data (the range ends at end, or at the end of data) and
// from a file or other seekable device.
AtomHeader readAtomHeader(const QByteArray &data, qint64 at, qint64 end);
AtomHeader readAtomHeader(QIODevice &device, qint64 at, qint64 end);

// The atoms of a range one after the other: the children of a parent, or
// the top-level atoms of a file. A device is read header by header (16
// bytes each), so a large file is never loaded to walk it.
class AtomWalk
{
public:
    AtomWalk(const QByteArray &data, qint64 from, qint64 to);
    AtomWalk(QIODevice &device, qint64 from, qint64 to);
    // The children of parent, an atom of the same data or device.
    AtomWalk(const QByteArray &data, const AtomHeader &parent);
    AtomWalk(QIODevice &device, const AtomHeader &parent);
    // The walk reads data as it goes: data must outlive it.
    AtomWalk(QByteArray &&, qint64, qint64) = delete;
    AtomWalk(QByteArray &&, const AtomHeader &) = delete;

    // The next atom, whole or cut by the end of the range. None at the end
    // of the range, after a cut atom, and at a header that cannot be read:
    // nothing after it can be found.
    std::optional<AtomHeader> next();
    // The first whole atom of type from here on; none when the walk ends
    // before one.
    std::optional<AtomHeader> find(QByteArrayView type);

    // Once next() has answered none: whole when the atoms filled the range
    // exactly, otherwise the fit of the atom that ended the walk.
    AtomFit ending() const { return m_ending; }
    bool complete() const { return m_done && m_ending == AtomFit::whole; }

private:
    AtomHeader readAt(qint64 at) const;

    const QByteArray *m_data = nullptr;
    QIODevice *m_device = nullptr;
    qint64 m_at = 0;
    qint64 m_to = 0;
    bool m_done = false;
    AtomFit m_ending = AtomFit::whole;
};

// The atoms of [from, to) of data when they fill it exactly, each whole;
// none otherwise. For readers that refuse a damaged structure.
std::optional<std::vector<AtomHeader>> atomsFilling(const QByteArray &data, qint64 from, qint64 to);

// The whole atoms of [from, to) of data up to the first that does not fit:
// a file cut short keeps what came before the cut.
std::vector<AtomHeader> atomsBeforeDamage(const QByteArray &data, qint64 from, qint64 to);

} // namespace orvendel
