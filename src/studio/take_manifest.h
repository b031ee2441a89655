// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recording/file_summary.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orvendel {

// One perspective of a take as the manifest lists it: nine text members,
// and once the take has ended the counts of the pictures in its file.
struct TakeManifestPerspective
{
    QString file;
    QString logo;
    QString logoPosition;
    QString logoWidthFraction;
    QString microphone;
    QString resolution;
    QString source;
    QString sourceType;
    QString viewName;
    // Written as "pictures": {"dropped", "expected", "longestGapMs",
    // "repeated", "written"} (numbers) when set.
    std::optional<FileSummary> pictures;
};

// What the take start wrote, kept so that the take's end can write the same
// manifest again with each file's picture counts added.
struct TakeManifest
{
    QString path;
    QString created;
    QMap<int, TakeManifestPerspective> perspectives; // by view; the file lists them in view order
};

// "Take.json": four top-level members, nine per perspective (ten with its
// picture counts), keys sorted at every level, pretty-printed, UTF-8.
QByteArray takeManifestJson(const QString &created,
                            const QList<TakeManifestPerspective> &perspectives);

// The shortest decimal text that reads back to the same double; a whole
// number keeps one decimal (1 is "1.0", 0.18 is "0.18").
QString shortestDecimalText(double value);

} // namespace orvendel
