// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtEndian>

// QuickTime atoms built byte by byte, for the tests of the movie readers.
namespace orvendel::test {

inline QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

inline QByteArray u64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian<quint64>(v, b.data());
    return b;
}

// An atom with a 32-bit size.
inline QByteArray atom(const char *type, const QByteArray &payload)
{
    return u32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// The same with a 64-bit size (size field 1, the size after the type).
inline QByteArray wideAtom(const char *type, const QByteArray &payload)
{
    return u32(1) + QByteArray(type, 4) + u64(quint64(16 + payload.size())) + payload;
}

} // namespace orvendel::test
