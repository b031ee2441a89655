// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/picture_loss.h"

#include <QStringList>

namespace orvendel {

QString pictureLossText(const FileSummary &summary)
{
    const struct
    {
        qint64 count;
        const char *what;
    } parts[] = {
        {summary.lostRepeats(), "repeated"},
        {summary.framesDropped, "dropped"},
        {summary.missingPictures(), "missing"},
    };
    QStringList texts;
    for (const auto &part : parts) {
        if (part.count <= 0)
            continue;
        // The first count says what it is a share of.
        texts << (texts.isEmpty()
                      ? QStringLiteral("%1 of %2 pictures %3")
                            .arg(part.count)
                            .arg(summary.picturesOfFile())
                            .arg(QLatin1String(part.what))
                      : QStringLiteral("%1 %2").arg(part.count).arg(QLatin1String(part.what)));
    }
    return texts.join(QStringLiteral(", "));
}

QString losingFramesWarning()
{
    return QStringLiteral("Losing frames: this computer is not keeping up.");
}

QString lostFramesWarning()
{
    return QStringLiteral("Lost frames earlier in this take. See RecordingLog.txt.");
}

bool isFramesWarning(const QString &interruption)
{
    return interruption == losingFramesWarning() || interruption == lostFramesWarning();
}

QString joinedViewNames(const QList<QString> &views)
{
    if (views.size() < 2)
        return views.value(0);
    return QStringList(views.cbegin(), views.cend() - 1).join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + views.constLast();
}

QString losingFramesMessage(const QList<QString> &views)
{
    return joinedViewNames(views) +
           (views.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" losing frames: this computer is not keeping up. Close other "
                          "programs, or record fewer views or a smaller size.");
}

} // namespace orvendel
