// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/picture_account.h"
#include "format/take_format.h"

#include <algorithm>
#include <cmath>

namespace orvendel {

QString PictureAccount::describe(const Change &change)
{
    if (change.losing)
        return QStringLiteral("Losing frames: %1% of pictures repeated or dropped in the last %2 "
                              "seconds")
            .arg(change.percent)
            .arg(window / 1'000'000'000);
    const qint64 seconds = std::max<qint64>(1, (change.durationNs + 500'000'000) / 1'000'000'000);
    return QStringLiteral("Keeping up again: %1 %2 lost in %3 %4")
        .arg(change.lost)
        .arg(change.lost == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"))
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

PictureAccount::PictureAccount(int fpsN, int fpsD)
    : m_fpsN(take::frameRateN), m_fpsD(take::frameRateD)
{
    setRate(fpsN, fpsD);
}

void PictureAccount::setRate(int fpsN, int fpsD)
{
    if (fpsN > 0 && fpsD > 0) {
        m_fpsN = fpsN;
        m_fpsD = fpsD;
    }
}

void PictureAccount::setSourceRate(int fpsN, int fpsD)
{
    m_sourceFpsN = fpsN > 0 && fpsD > 0 ? fpsN : 0;
    m_sourceFpsD = fpsN > 0 && fpsD > 0 ? fpsD : 1;
}

double PictureAccount::sourceRepeatShare() const
{
    if (m_sourceFpsN <= 0)
        return 0.0;
    const double share = 1.0 - (double(m_sourceFpsN) / m_sourceFpsD) / (double(m_fpsN) / m_fpsD);
    return std::clamp(share, 0.0, 1.0);
}

qint64 PictureAccount::frameDuration() const
{
    return qint64(std::llround(1e9 * double(m_fpsD) / double(m_fpsN)));
}

std::optional<PictureAccount::Change> PictureAccount::picture(qint64 fileTime, bool repeat,
                                                              bool held)
{
    // The file's first picture is new to the file, whatever it was before.
    if (!m_lastTime)
        repeat = held = false;
    if (held)
        ++m_held;
    else
        ++m_written;
    if (repeat) {
        ++m_repeated;
    } else {
        const qint64 since = m_lastNew ? fileTime - *m_lastNew : 0;
        m_longestGap = std::max(m_longestGap, since);
        m_lastNew = fileTime;
    }
    m_lastTime = fileTime;
    return note(fileTime, 1, repeat ? 1 : 0);
}

std::optional<PictureAccount::Change> PictureAccount::dropped(qint64 fileTime, qint64 count)
{
    if (count <= 0)
        return std::nullopt;
    m_dropped += count;
    return note(fileTime, count, count);
}

std::optional<PictureAccount::Change> PictureAccount::note(qint64 time, qint64 pictures,
                                                           qint64 lost)
{
    m_noted += pictures;
    m_window.push_back({time, pictures, lost});
    m_windowPictures += pictures;
    m_windowLost += lost;
    while (!m_window.empty() && m_window.front().time <= time - window) {
        m_windowPictures -= m_window.front().pictures;
        m_windowLost -= m_window.front().lost;
        m_window.pop_front();
    }
    // A verdict needs most of a window: the first second of a file says
    // little (one late picture is already 3%).
    const qint64 needed = qint64(std::llround(double(window) / double(frameDuration()))) * 2 / 3;
    if (m_windowPictures < std::max<qint64>(needed, 1))
        return std::nullopt;
    // A slower camera's own repeats are no loss: only those beyond them.
    const double expected = sourceRepeatShare() * double(m_windowPictures);
    const double share = std::max(0.0, double(m_windowLost) - expected) / double(m_windowPictures);
    const int percent = int(std::lround(share * 100));
    if (!m_losing && share > losingShare) {
        m_losing = true;
        m_losingSince = time;
        // The pictures of this window count towards the episode.
        m_lostAtLosing = m_repeated + m_dropped - m_windowLost;
        m_notedAtLosing = m_noted - m_windowPictures;
        return Change{true, percent, 0, 0};
    }
    if (m_losing && share < keepingUpShare) {
        m_losing = false;
        const qint64 lost = std::max<qint64>(
            0, m_repeated + m_dropped - m_lostAtLosing -
                   qint64(std::llround(sourceRepeatShare() * double(m_noted - m_notedAtLosing))));
        return Change{false, percent, lost, time - m_losingSince};
    }
    return std::nullopt;
}

qint64 PictureAccount::lastPictureEnd() const
{
    return m_lastTime ? *m_lastTime + frameDuration() : 0;
}

FileSummary PictureAccount::summary(qint64 length) const
{
    FileSummary s;
    length = std::max(length, lastPictureEnd());
    s.framesExpected =
        qint64(std::llround(double(length) * double(m_fpsN) / (double(m_fpsD) * 1e9)));
    s.framesWritten = m_written;
    s.framesRepeated = m_repeated;
    s.framesHeld = m_held;
    s.framesDropped = m_dropped;
    if (const double share = sourceRepeatShare(); share > 0) {
        s.framesRepeatedBySource =
            std::min<qint64>(m_repeated, qint64(std::llround(share * double(m_written + m_held))));
        s.sourceFps = double(m_sourceFpsN) / m_sourceFpsD;
    }
    // Up to the file's end: a file whose pictures stop early has a long
    // last stretch. The constant-rate stage hands a picture on only when
    // the next one has come, so a file that kept up ends one picture before
    // its stop: that one is no gap.
    qint64 gap = m_longestGap;
    if (m_lastNew)
        gap = std::max(gap, length - *m_lastNew - frameDuration());
    else if (length > 0)
        gap = length;
    s.longestGapMs = (gap + 500'000) / 1'000'000;
    return s;
}

} // namespace orvendel
