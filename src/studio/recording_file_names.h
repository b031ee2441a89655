// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMap>
#include <QString>

namespace orvendel {

// The text without white space and line breaks at either end (Unicode
// categories Zs, Zl, Zp and the characters U+0009 to U+000D and U+0085).
QString trimmedWhitespaceAndNewlines(const QString &text);

// A view name made safe as a movie file name, without extension and not yet
// made distinct: control and format characters (Unicode Cc, Cf) and "/", ":",
// "\" become "_"; NFC; trimmed of white space, line breaks and dots; a
// trailing ".mov" in any case removed; at most 80 grapheme clusters and 180
// bytes of UTF-8. Empty when nothing is left.
QString sanitizedFileBaseName(const QString &viewName);

// Movie file names ("….mov") for the given views' view names: sanitized,
// "Perspective {slot + 1}" where nothing is left, and made distinct ignoring
// letter case, the lower view keeping the plain name ("Stage", "Stage_2").
QMap<int, QString> recordingFileNamesFor(const QMap<int, QString> &viewNamesByView);

} // namespace orvendel
