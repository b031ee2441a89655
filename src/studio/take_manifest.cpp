// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/take_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace orvendel {

// One object per perspective, in the list's order, under "cameras"; the root adds the creation
// time, a fixed note and "Per view" as the quality.
QByteArray takeManifestJson(const QString &created,
                            const QList<TakeManifestPerspective> &perspectives)
{
    QJsonArray cameras;
    for (const auto &p : perspectives) {
        // QJsonObject keeps its keys sorted, so the document comes out sorted.
        QJsonObject camera{
            {QStringLiteral("file"), p.file},
            {QStringLiteral("logo"), p.logo},
            {QStringLiteral("logoPosition"), p.logoPosition},
            {QStringLiteral("logoWidthFraction"), p.logoWidthFraction},
            {QStringLiteral("microphone"), p.microphone},
            {QStringLiteral("resolution"), p.resolution},
            {QStringLiteral("source"), p.source},
            {QStringLiteral("sourceType"), p.sourceType},
            {QStringLiteral("viewName"), p.viewName},
        };
        // Perspectives with no counts yet, as at the take's start, get no "pictures" member at
        // all.
        if (p.pictures) {
            QJsonObject pictures{
                {QStringLiteral("dropped"), p.pictures->framesDropped},
                {QStringLiteral("expected"), p.pictures->framesExpected},
                {QStringLiteral("held"), p.pictures->framesHeld},
                {QStringLiteral("longestGapMs"), p.pictures->longestGapMs},
                {QStringLiteral("repeated"), p.pictures->framesRepeated},
                {QStringLiteral("written"), p.pictures->framesWritten},
            };
            // Only for a camera slower than the file: the repeats its rate
            // calls for, and that rate.
            if (p.pictures->framesRepeatedBySource > 0) {
                pictures.insert(QStringLiteral("repeatedBySource"),
                                p.pictures->framesRepeatedBySource);
                pictures.insert(QStringLiteral("sourceFps"), p.pictures->sourceFps);
            }
            camera.insert(QStringLiteral("pictures"), pictures);
        }
        cameras.append(camera);
    }
    const QJsonObject root{
        {QStringLiteral("cameras"), cameras},
        {QStringLiteral("created"), created},
        {QStringLiteral("note"),
         QStringLiteral(
             "Independent camera clocks; starts are coordinated but not frame synchronized.")},
        {QStringLiteral("quality"), QStringLiteral("Per view")},
    };
    // Pretty-printed with indentation; QJsonDocument writes UTF-8.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString shortestDecimalText(double value)
{
    // NaN and infinities are spelled out, as numbers cannot show them.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Whole numbers below 2^53 are written out in full with ".0", like
    // 1000000.0; everything else in the shortest round-trip form.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        // 1000000 becomes "1000000.0"; for -0.0 the sign is put back if the digits lack it, giving
        // "-0.0".
        const QString whole = QString::number(value, 'f', 0);
        return (std::signbit(value) && !whole.startsWith(QLatin1Char('-')) ? QStringLiteral("-")
                                                                           : QString()) +
               whole + QStringLiteral(".0");
    }
    // 0.18 stays "0.18"; larger whole numbers come out in exponent form, and text with an "e" gets
    // no ".0".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace orvendel
