#include "studio/picture_loss.h"

#include <QStringList>

#include <algorithm>

namespace orvendel {

namespace {

// The recorder counts a view as keeping up again once fewer than 2 % of the
// pictures of its last seconds were repeated or dropped; a whole file at or
// above that share did not keep up, warned or not.
constexpr qint64 keptUpShareDivisor = 50; // 1/50 = 2 %
// And a stutter is more than a picture or two: a source that is late once
// or twice while the encoders start is no lost take, however short the file
// (two pictures are already 2 % of a three-second file).
constexpr qint64 fewestLost = 6;

} // namespace

qint64 missingPictures(const FileSummary &summary)
{
    // Repeats held as longer showings of the picture before fill their
    // place in the file: they are repeats, not missing pictures.
    const qint64 shown = summary.framesWritten + summary.framesHeld;
    return summary.framesExpected > shown + summary.pendingAtEnd() ? summary.framesExpected - shown
                                                                   : 0;
}

qint64 lostRepeats(const FileSummary &summary)
{
    // A slower camera's own repeats were told when it was chosen.
    return std::max<qint64>(0, summary.framesRepeated - summary.framesRepeatedBySource);
}

bool lostPictures(bool warnedWhileRecording, const std::optional<FileSummary> &summary)
{
    if (warnedWhileRecording)
        return true;
    if (!summary)
        return false;
    if (missingPictures(*summary) > 0)
        return true;
    const qint64 repeatedOrDropped = lostRepeats(*summary) + summary->framesDropped;
    const qint64 pictures = picturesOfFile(*summary);
    return pictures > 0 && repeatedOrDropped >= fewestLost &&
           repeatedOrDropped * keptUpShareDivisor >= pictures;
}

qint64 picturesOfFile(const FileSummary &summary)
{
    return std::max(summary.framesExpected, summary.framesWritten + summary.framesHeld);
}

QString pictureLossText(const FileSummary &summary)
{
    const struct
    {
        qint64 count;
        const char *what;
    } parts[] = {
        {lostRepeats(summary), "repeated"},
        {summary.framesDropped, "dropped"},
        {missingPictures(summary), "missing"},
    };
    QStringList texts;
    for (const auto &part : parts) {
        if (part.count <= 0)
            continue;
        // The first count says what it is a share of.
        texts << (texts.isEmpty()
                      ? QStringLiteral("%1 of %2 pictures %3")
                            .arg(part.count)
                            .arg(picturesOfFile(summary))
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
