// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/recording_timing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvendel {

namespace {

constexpr qint64 second = 1'000'000'000;
constexpr qint64 day = 86'400 * second;

// value * num / denom rounded to the nearest, halves up (the products stay
// far below 2^63 for the times and rates here).
qint64 scaleRound(qint64 value, qint64 num, qint64 denom)
{
    return (value * num + denom / 2) / denom;
}

// The next timecode: one frame on, the frame numbers a drop-frame count
// skips at the start of each minute but every tenth left out, past midnight
// back to zero.
void increment(RecordingTiming::Timecode &tc, int perSecond, int skipped)
{
    if (++tc.frames < perSecond)
        return;
    tc.frames = 0;
    if (++tc.seconds == 60) {
        tc.seconds = 0;
        if (++tc.minutes == 60) {
            tc.minutes = 0;
            tc.hours = (tc.hours + 1) % 24;
        }
    }
    if (tc.dropFrame && tc.seconds == 0 && tc.minutes % 10 != 0)
        tc.frames = skipped;
}

} // namespace

QString RecordingTiming::Timecode::text() const
{
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(dropFrame ? QLatin1Char(';') : QLatin1Char(':'))
        .arg(frames, 2, 10, QLatin1Char('0'));
}

RecordingTiming::RecordingTiming(qint64 startRunningTime, qint64 wallMinusRunningTime)
    : m_start(startRunningTime), m_wallMinusRunning(wallMinusRunningTime)
{}

qint64 RecordingTiming::linkedAt(qint64 now)
{
    const qint64 linked = now + linkMargin;
    if (linked <= m_start)
        return 0;
    const qint64 late = linked - m_start;
    m_start = linked;
    return late;
}

RecordingTiming::Picture RecordingTiming::takePicture(qint64 runningTime)
{
    if (!m_origin) {
        if (runningTime < m_start)
            return Picture::drop;
        m_origin = runningTime;
    } else if (runningTime < *m_origin) {
        return Picture::drop;
    }
    if (!std::exchange(m_hasPicture, true))
        return Picture::first;
    if (const std::optional<qint64> last = end(); last && runningTime >= *last - m_frame / 2) {
        m_picturesPastEnd = true;
        return Picture::pastEnd;
    }
    return Picture::keep;
}

void RecordingTiming::setLength(qint64 length, qint64 frame)
{
    m_length = std::max<qint64>(length, 0);
    m_frame = std::max<qint64>(frame, 0);
}

void RecordingTiming::stopAt(qint64 now)
{
    if (!m_stop || now < *m_stop)
        m_stop = now;
}

std::optional<qint64> RecordingTiming::end() const
{
    if (m_length <= 0 || !m_origin || !m_hasPicture)
        return std::nullopt;
    const qint64 atLength = *m_origin + m_length;
    return m_stop ? std::min(atLength, std::max(*m_stop, *m_origin)) : atLength;
}

void RecordingTiming::soundCameUpTo(qint64 runningTime)
{
    if (!m_soundUpTo || runningTime > *m_soundUpTo)
        m_soundUpTo = runningTime;
}

bool RecordingTiming::endReached(bool withSound) const
{
    const std::optional<qint64> last = end();
    if (!last || !m_picturesPastEnd)
        return false;
    return !withSound || (m_soundUpTo && *m_soundUpTo >= *last);
}

bool RecordingTiming::admitSound(bool stopping)
{
    if (m_origin)
        return true;
    if (stopping)
        return false;
    m_origin = m_start;
    return true;
}

RecordingTiming::SoundCut RecordingTiming::cutSound(Span block, qint64 samples, int rate) const
{
    if (!m_origin || rate <= 0)
        return {};
    const qint64 origin = *m_origin;
    if (block.start + block.duration <= origin)
        return {.drop = true};
    SoundCut cut;
    if (block.start < origin) {
        // Whole samples before the zero go; the block's stamp moves to the zero.
        const qint64 early = origin - block.start;
        cut.trimSamples = early * rate / second;
        cut.advance = early;
        if (cut.trimSamples >= samples)
            return {.drop = true};
    }
    if (const std::optional<qint64> last = end()) {
        if (block.start >= *last)
            return {.drop = true};
        // The samples that start before the end stay, to the nearest sample.
        const qint64 before = scaleRound(*last - block.start, rate, second);
        if (before < samples) {
            cut.keepSamples = before - cut.trimSamples;
            if (cut.keepSamples <= 0)
                return {.drop = true};
        }
    }
    return cut;
}

qint64 RecordingTiming::encoderDelay(int rate)
{
    return rate > 0 ? scaleRound(aacEncoderDelay, second, rate) : 0;
}

std::optional<qint64> RecordingTiming::intoEncoder(qint64 position, int rate)
{
    const qint64 delay = encoderDelay(rate);
    if (position < delay)
        return std::nullopt;
    return position - delay;
}

RecordingTiming::Packet RecordingTiming::outOfEncoder(Span packet) const
{
    if (!m_origin || packet.start >= *m_origin)
        return {};
    if (packet.start + packet.duration / 2 < *m_origin)
        return {.drop = true};
    return {.drop = false, .delay = *m_origin - packet.start};
}

std::optional<RecordingTiming::Timecode>
RecordingTiming::timecodeAt(qint64 runningTime, int fpsN, int fpsD, qint64 localOffset) const
{
    const qint64 local = wallClockAt(runningTime) + localOffset * second;
    return timecodeOfDay(((local % day) + day) % day, fpsN, fpsD);
}

std::optional<RecordingTiming::Timecode> RecordingTiming::timecodeOfDay(qint64 nsSinceMidnight,
                                                                        int fpsN, int fpsD)
{
    if (fpsN <= 0 || fpsD <= 0)
        return std::nullopt;
    // A timecode counts whole frames a second, or the NTSC rates.
    if (fpsD != 1 && fpsD != 1001) {
        fpsN = std::max(1, int(std::lround(double(fpsN) / fpsD)));
        fpsD = 1;
    }
    if (fpsD == 1001 && fpsN != 24000 && fpsN != 30000 && fpsN != 60000)
        return std::nullopt;

    Timecode tc;
    tc.fpsN = fpsN;
    tc.fpsD = fpsD;
    tc.dropFrame = fpsD == 1001 && (fpsN == 30000 || fpsN == 60000);
    const qint64 seconds = nsSinceMidnight / second;
    tc.hours = int(seconds / 3600);
    tc.minutes = int(seconds / 60 % 60);
    tc.seconds = int(seconds % 60);
    // The frame within the second, from the wall clock's microseconds,
    // rounded to the nearest; the last fraction of a second rounds up to
    // the next second's first frame.
    const qint64 micros = nsSinceMidnight % second / 1000;
    qint64 frames = scaleRound(micros * 1000, fpsN, qint64(fpsD) * second);
    const int perSecond = fpsD == 1001 ? fpsN / 1000 : fpsN;
    const bool nextSecond = frames == perSecond;
    if (nextSecond)
        --frames;
    tc.frames = int(frames);
    // A drop-frame count has no frames 0 and 1 (0 to 3 at 60) at the start of
    // each minute but every tenth.
    const int skipped = (fpsN + fpsD / 2) / (15 * fpsD);
    if (tc.dropFrame && tc.minutes % 10 != 0 && tc.seconds == 0 && tc.frames < skipped)
        tc.frames = skipped;
    if (nextSecond)
        increment(tc, perSecond, skipped);
    return tc;
}

qint64 RecordingTiming::countSince(quint64 now, quint64 atStart)
{
    return qint64(now - std::min(now, atStart));
}

} // namespace orvendel
