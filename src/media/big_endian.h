// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtEndian>

namespace orvendel {

// QuickTime movies store their numbers big-endian: reading them from a
// buffer and appending them to one.

inline quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

inline quint64 be64(const char *p)
{
    return qFromBigEndian<quint64>(p);
}

inline void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

inline void put64(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

} // namespace orvendel
