// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/picture_count.h"

#include "platform/logging.h"
#include "recording/recording_timing.h"

#include <utility>

namespace orvendel {

namespace {

// How much the encoder may lag behind the capture before repeated pictures
// stop being encoded: a few pictures absorb a slow one now and then; beyond
// that, a repeat costs the encoder time it does not have, and the file
// would fall behind the take (its last seconds never captured). A repeat
// not encoded shows as the picture before staying on screen longer.
constexpr GstClockTime encoderBehindAt = 200 * GST_MSECOND;

} // namespace

PictureCount::PictureCount(GstElementPtr pipeline, GstElement *videoQueue, int sourceFpsN,
                           int sourceFpsD,
                           std::function<void(const PictureAccount::Change &)> lossChanged)
    : m_pipeline(std::move(pipeline)), m_videoQueue(videoQueue), m_sourceFpsN(sourceFpsN),
      m_sourceFpsD(sourceFpsD), m_lossChanged(std::move(lossChanged))
{}

void PictureCount::setPictureRate(int fpsN, int fpsD)
{
    m_fpsN = fpsN;
    m_fpsD = fpsD;
}

GstElementPtr PictureCount::countedRateStage() const
{
    // Named by the capture graph; screens and cameras with a chosen rate
    // have one.
    GstElementPtr rate(gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "picture-rate"));
    if (!rate)
        return {};
    // A source sending more pictures a second than the file takes (a
    // compositor at 60 Hz) is thinned out on purpose: its drops are not
    // lost pictures. At the file's own rate, a drop is a picture that came
    // too close after another and never reached the file.
    GstPadPtr in(gst_element_get_static_pad(rate.get(), "sink"));
    GstCapsPtr caps(in ? gst_pad_get_current_caps(in.get()) : nullptr);
    int n = 0, d = 1;
    if (!caps ||
        !gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &n, &d) ||
        n <= 0 || d <= 0 || qint64(n) * m_fpsD != qint64(m_fpsN) * d)
        return {};
    return rate;
}

std::optional<quint64> PictureCount::rateDrops() const
{
    if (!m_rateStage)
        return std::nullopt;
    guint64 dropped = 0;
    g_object_get(m_rateStage.get(), "drop", &dropped, nullptr);
    return dropped;
}

bool PictureCount::encoderBehind() const
{
    guint64 level = 0;
    g_object_get(m_videoQueue, "current-level-time", &level, nullptr);
    return level > encoderBehindAt;
}

bool PictureCount::picture(GstBuffer *buffer, qint64 fileTime, bool first)
{
    // The constant-rate stage marks the pictures it repeats as gaps.
    const bool repeat = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP);
    const bool held = repeat && !first && encoderBehind();
    // Looked up once per file: the format, and so the rate, is fixed for
    // the file's length.
    if (first)
        m_rateStage = countedRateStage();
    const std::optional<quint64> drops = rateDrops();
    std::optional<PictureAccount::Change> change, dropChange;
    {
        std::lock_guard lock(m_mutex);
        if (first) {
            m_account.setRate(m_fpsN, m_fpsD);
            m_account.setSourceRate(m_sourceFpsN, m_sourceFpsD);
            m_rateDropsAtStart = drops.value_or(0);
        } else if (drops) {
            const qint64 since = RecordingTiming::countSince(*drops, m_rateDropsAtStart);
            m_rateDropsAtStart = *drops;
            dropChange = m_account.dropped(fileTime, since);
        }
        change = m_account.picture(fileTime, repeat, held);
    }
    for (const auto &c : {dropChange, change}) {
        if (!c)
            continue;
        qCInfo(lcCapture).noquote()
            << (c->losing ? QStringLiteral("The file is losing pictures: %1% of the last seconds")
                                .arg(c->percent)
                          : QStringLiteral("The file keeps up again after losing %1 pictures")
                                .arg(c->lost));
        if (m_lossChanged)
            m_lossChanged(*c);
    }
    return !held;
}

FileSummary PictureCount::summary(qint64 length) const
{
    std::lock_guard lock(m_mutex);
    FileSummary summary = m_account.summary(length);
    summary.framesWritten = m_written;
    return summary;
}

} // namespace orvendel
