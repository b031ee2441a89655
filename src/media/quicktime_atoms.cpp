// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/quicktime_atoms.h"

#include "media/big_endian.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

namespace orvendel {

// Fit is judged against room, the bytes left in the range, not against head's length, which only
// needs to hold the header itself.
AtomHeader parseAtomHeader(QByteArrayView head, qint64 at, qint64 end)
{
    AtomHeader atom;
    atom.at = at;
    const qint64 room = end - at;
    if (room < 8 || head.size() < 8) {
        atom.fit = AtomFit::truncatedHeader;
        return atom;
    }
    atom.type = QByteArray(head.data() + 4, 4);
    quint64 size = be32(head.data());
    // Size 1 means a 64-bit size follows the type, so both the range and head must hold 16 bytes.
    if (size == 1) {
        if (room < 16 || head.size() < 16) {
            atom.fit = AtomFit::truncatedHeader;
            return atom;
        }
        atom.headerSize = 16;
        size = be64(head.data() + 8);
    } else if (size == 0) {
        atom.toEnd = true;
        size = quint64(room);
    }
    // The size cannot hold its own header, for example a written size of 4, or 12 with a 64-bit
    // size.
    if (size < quint64(atom.headerSize)) {
        atom.fit = AtomFit::tooSmall;
        atom.size = qint64(size);
        return atom;
    }
    if (size > quint64(room)) {
        atom.fit = AtomFit::cut;
        // A cut atom keeps its written size, clamped only so that at + size stays within qint64
        // for end().
        size = std::min(size, quint64(std::numeric_limits<qint64>::max() - at));
    }
    atom.size = qint64(size);
    return atom;
}

AtomHeader readAtomHeader(const QByteArray &data, qint64 at, qint64 end)
{
    end = std::min<qint64>(end, data.size());
    // At most 16 bytes that lie in both data and the range; a position outside [0, end) gives an
    // empty view, which parses as truncatedHeader.
    const qint64 available = at >= 0 && at < end ? std::min<qint64>(16, end - at) : 0;
    return parseAtomHeader(QByteArrayView(data.constData() + (available ? at : 0), available), at,
                           end);
}

AtomHeader readAtomHeader(QIODevice &device, qint64 at, qint64 end)
{
    QByteArray head;
    // A failed seek or a short read leaves head short, which parseAtomHeader reports as
    // truncatedHeader.
    if (at >= 0 && at < end && device.seek(at))
        head = device.read(std::min<qint64>(16, end - at));
    return parseAtomHeader(head, at, end);
}

AtomWalk::AtomWalk(const QByteArray &data, qint64 from, qint64 to)
    : m_data(&data), m_at(from), m_to(to)
{}

AtomWalk::AtomWalk(QIODevice &device, qint64 from, qint64 to)
    : m_device(&device), m_at(from), m_to(to)
{}

AtomWalk::AtomWalk(const QByteArray &data, const AtomHeader &parent)
    : AtomWalk(data, parent.payload(), parent.end())
{}

AtomWalk::AtomWalk(QIODevice &device, const AtomHeader &parent)
    : AtomWalk(device, parent.payload(), parent.end())
{}

AtomHeader AtomWalk::readAt(qint64 at) const
{
    // Exactly one of m_data and m_device is set by the constructors.
    return m_data ? readAtomHeader(*m_data, at, m_to) : readAtomHeader(*m_device, at, m_to);
}

std::optional<AtomHeader> AtomWalk::next()
{
    if (m_done)
        return std::nullopt;
    // Landing exactly on m_to means the atoms filled the range; a start already past it is
    // reported as truncatedHeader.
    if (m_at >= m_to) {
        m_done = true;
        m_ending = m_at == m_to ? AtomFit::whole : AtomFit::truncatedHeader;
        return std::nullopt;
    }
    const AtomHeader atom = readAt(m_at);
    switch (atom.fit) {
    case AtomFit::whole:
        // Only a whole atom advances the walk; a cut one is still returned but ends it, since
        // nothing after it can be located.
        m_at = atom.end();
        return atom;
    case AtomFit::cut:
        m_done = true;
        m_ending = AtomFit::cut;
        return atom;
    case AtomFit::truncatedHeader:
    case AtomFit::tooSmall:
        break;
    }
    m_done = true;
    m_ending = atom.fit;
    return std::nullopt;
}

std::optional<AtomHeader> AtomWalk::find(QByteArrayView type)
{
    while (std::optional<AtomHeader> atom = next()) {
        // Cut atoms are not matched, and because next() stops after one, the search stops there
        // too.
        if (atom->whole() && atom->type == type)
            return atom;
    }
    return std::nullopt;
}

std::optional<std::vector<AtomHeader>> atomsFilling(const QByteArray &data, qint64 from, qint64 to)
{
    std::vector<AtomHeader> atoms;
    AtomWalk walk(data, from, to);
    while (const std::optional<AtomHeader> atom = walk.next())
        atoms.push_back(*atom);
    // A walk that stopped on a cut, truncated or undersized atom is refused, even when the cut
    // atom was collected above.
    if (!walk.complete())
        return std::nullopt;
    return atoms;
}

std::vector<AtomHeader> atomsBeforeDamage(const QByteArray &data, qint64 from, qint64 to)
{
    std::vector<AtomHeader> atoms;
    AtomWalk walk(data, from, to);
    while (const std::optional<AtomHeader> atom = walk.next()) {
        // A cut atom is the last one next() yields and is dropped here, leaving only whole atoms
        // before the damage.
        if (atom->whole())
            atoms.push_back(*atom);
    }
    return atoms;
}

} // namespace orvendel
