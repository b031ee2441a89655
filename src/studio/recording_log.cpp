// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/recording_log.h"

#include <QFile>
#include <QStringList>

namespace orvendel {

QString takeTimestamp(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString recordingLogHeader(const QString &shortVersion, const QString &timestamp)
{
    const QString version = shortVersion.isEmpty() ? QStringLiteral("unknown") : shortVersion;
    return QStringLiteral("Orvendel ") + version + QStringLiteral(" recording log\n") + timestamp +
           QStringLiteral(
               " Take created. No app duration limit is set. Stable preview grid enabled.\n");
}

void appendToExistingFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ExistingOnly: the log is only ever created by the take start.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return;
    if (!file.seek(file.size())) {
        file.close();
        return;
    }
    file.write(bytes);
    file.close();
}

QString fileSummaryLogText(const FileSummary &summary)
{
    QStringList notes;
    if (summary.framesHeld > 0)
        notes << QStringLiteral("%1 held").arg(summary.framesHeld);
    if (summary.framesRepeatedBySource > 0)
        notes << QStringLiteral("%1 for a %2 fps camera")
                     .arg(summary.framesRepeatedBySource)
                     .arg(QString::number(summary.sourceFps, 'g', 4));
    const QString held =
        notes.isEmpty() ? QString() : QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + ')';
    QString text = QStringLiteral("%1 frames written of %2 expected, %3 repeated%4, %5 dropped, "
                                  "longest gap %6 ms; ")
                       .arg(summary.framesWritten)
                       .arg(summary.framesExpected)
                       .arg(summary.framesRepeated)
                       .arg(held)
                       .arg(summary.framesDropped)
                       .arg(summary.longestGapMs);
    text += summary.startTimecode.isEmpty()
                ? QStringLiteral("no start timecode")
                : QStringLiteral("start timecode ") + summary.startTimecode;
    return text;
}

} // namespace orvendel
