// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/recording_file_names.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <functional>

namespace orvendel {

namespace {

constexpr int maxGraphemes = 80;
constexpr qsizetype maxUtf8Bytes = 180;

bool isWhitespaceOrNewline(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (c >= 0x09 && c <= 0x0D) || c == 0x85;
    }
}

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The code point that starts at i, and its length in UTF-16 units.
char32_t codePointAt(const QString &text, qsizetype i, int *length)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

// The code point that ends just before end, and its length.
char32_t codePointBefore(const QString &text, qsizetype end, int *length)
{
    const QChar c = text.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text.at(end - 2), c);
    }
    *length = 1;
    return c.unicode();
}

QString trimmed(const QString &text, const std::function<bool(char32_t)> &strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    int length = 0;
    while (begin < end && strip(codePointAt(text, begin, &length)))
        begin += length;
    while (end > begin && strip(codePointBefore(text, end, &length)))
        end -= length;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimmedWhitespaceAndNewlines(const QString &text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

QString sanitizedFileBaseName(const QString &viewName)
{
    // Every control character and path separator becomes one "_".
    QString text;
    text.reserve(viewName.size());
    for (qsizetype i = 0; i < viewName.size();) {
        int length = 0;
        const char32_t c = codePointAt(viewName, i, &length);
        if (isControl(c) || c == U'/' || c == U':' || c == U'\\')
            text += QLatin1Char('_');
        else
            text += viewName.mid(i, length);
        i += length;
    }

    text = text.normalized(QString::NormalizationForm_C);
    text = trimmed(text, [](char32_t c) { return isWhitespaceOrNewline(c) || c == U'.'; });
    if (text.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive))
        text.chop(4);

    // At most 80 user-perceived characters.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == maxGraphemes) {
            text.truncate(graphemes.position());
            break;
        }
    }

    text = trimmedWhitespaceAndNewlines(text);

    // At most 180 bytes, cut at a character boundary.
    while (text.toUtf8().size() > maxUtf8Bytes) {
        QTextBoundaryFinder last(QTextBoundaryFinder::Grapheme, text);
        last.toEnd();
        const qsizetype previous = last.toPreviousBoundary();
        text.truncate(previous > 0 ? previous : 0);
    }
    return text;
}

QMap<int, QString> recordingFileNamesFor(const QMap<int, QString> &viewNamesByView)
{
    QMap<int, QString> result;
    QSet<QString> used;
    // QMap iterates its keys in ascending order: the lower view keeps the plain name.
    for (auto it = viewNamesByView.cbegin(); it != viewNamesByView.cend(); ++it) {
        QString base = sanitizedFileBaseName(it.value());
        if (base.isEmpty())
            base = QStringLiteral("Perspective ") + QString::number(it.key() + 1);
        QString name = base;
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = base + QLatin1Char('_') + QString::number(n);
        used.insert(name.toLower());
        result.insert(it.key(), name + QStringLiteral(".mov"));
    }
    return result;
}

} // namespace orvendel
