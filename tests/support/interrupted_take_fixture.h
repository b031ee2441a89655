// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/atom_bytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtEndian>

// Take folders as a take that was killed leaves them, with small hand-built
// movies: still written as fragments, regular, or cut off before its index.
namespace take_fixture {

using orvendel::test::atom;
using orvendel::test::u32;

inline const QByteArray fileType = atom("ftyp", "qt  " + u32(0) + "qt  ");
// Still written as fragments: the index announces them.
inline const QByteArray fragmentedMovie =
    fileType + atom("mdat", QByteArray(16, 'x')) +
    atom("moov", atom("mvex", atom("trex", u32(0) + u32(1) + u32(1) + QByteArray(12, '\0'))));
inline const QByteArray regularMovie = fileType + atom("mdat", QByteArray(16, 'x')) +
                                       atom("moov", atom("mvhd", QByteArray(100, '\0')));
// Killed before its first second was written: data without an index.
inline const QByteArray cutOffMovie = fileType + u32(900000) + "mdat" + QByteArray(64, 'x');

inline void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A take folder with one perspective, "Host.mov", whose log ends in
// lastLine, written a minute ago (or now).
inline QString makeTake(const QString &root, const QString &name, const QString &lastLine,
                        const QByteArray &movie, bool justNow = false)
{
    const QString folder = QDir(root).filePath(name);
    write(folder + "/Take.json",
          QJsonDocument(QJsonObject{{"cameras", QJsonArray{QJsonObject{{"file", "Host.mov"},
                                                                       {"viewName", "Host"},
                                                                       {"logo", "Off"}}}},
                                    {"created", "2024-05-01T14:03:22Z"}})
              .toJson());
    write(folder + "/RecordingLog.txt",
          "Orvendel 2.4.1 recording log\n2024-05-01T14:03:22Z Take created.\n"
          "2024-05-01T14:03:22Z Host: Test Camera 1; resolution 720p; file Host.mov\n" +
              (lastLine.isEmpty() ? QByteArray()
                                  : ("2024-05-01T14:03:30Z " + lastLine + "\n").toUtf8()));
    write(folder + "/Host.mov", movie);
    if (!justNow) {
        for (const char *file : {"/Take.json", "/RecordingLog.txt", "/Host.mov"}) {
            QFile f(folder + file);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                          QFileDevice::FileModificationTime);
        }
    }
    return folder;
}

} // namespace take_fixture
