// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/sound_cut.h"

#include "media/gst_handles.h"
#include "media/gst_pad_probe.h"
#include "platform/logging.h"
#include "recording/file_timeline.h"
#include "recording/stream_format_watch.h"

#include <gst/audio/audio.h>

#include <optional>
#include <utility>

namespace orvendel {

SoundCut::SoundCut(FileTimeline &timeline, const StreamFormatWatch &watch,
                   const std::atomic<bool> &fileEnded, std::function<void()> soundCame)
    : m_timeline(timeline), m_watch(watch), m_fileEnded(fileEnded),
      m_soundCame(std::move(soundCame))
{}

void SoundCut::setFormat(GstCaps *caps)
{
    GstAudioInfo audio;
    if (!gst_audio_info_from_caps(&audio, caps))
        return;
    m_rate = GST_AUDIO_INFO_RATE(&audio);
    m_bytesPerFrame = GST_AUDIO_INFO_BPF(&audio);
}

void SoundCut::install(GstPad *rawSound, GstPad *intoEncoder, GstPad *outOfEncoder)
{
    addPadProbe<&SoundCut::cutRaw>(rawSound, GST_PAD_PROBE_TYPE_BUFFER, this);
    addPadProbe<&SoundCut::advance>(intoEncoder, GST_PAD_PROBE_TYPE_BUFFER, this);
    addPadProbe<&SoundCut::dropPriming>(outOfEncoder, GST_PAD_PROBE_TYPE_BUFFER, this);
}

// Past the hold: the first picture reached the muxer, or the file stops, or
// no picture came.
GstPadProbeReturn SoundCut::cutRaw(GstPadProbeInfo *info)
{
    if (m_fileEnded)
        return GST_PAD_PROBE_DROP;
    if (!m_timeline.admitSound())
        return GST_PAD_PROBE_DROP;

    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || m_rate <= 0 || m_bytesPerFrame <= 0)
        return GST_PAD_PROBE_DROP;
    const GstClockTime start = m_watch.runningTime(pts);
    if (!GST_CLOCK_TIME_IS_VALID(start))
        return GST_PAD_PROBE_DROP;
    GstAudioMeta *meta = gst_buffer_get_audio_meta(buffer);
    const qint64 samples =
        meta ? qint64(meta->samples) : qint64(gst_buffer_get_size(buffer) / m_bytesPerFrame);
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                                      ? GST_BUFFER_DURATION(buffer)
                                      : gst_util_uint64_scale(guint64(samples), GST_SECOND, m_rate);
    const RecordingTiming::SoundCut cut =
        m_timeline.cutSound({qint64(start), qint64(duration)}, samples, m_rate);
    if (m_soundCame)
        m_soundCame();
    if (cut.drop)
        return GST_PAD_PROBE_DROP;
    if (!m_started) {
        m_started = true;
        qCDebug(lcCapture) << "First audio of the file starts"
                           << (qint64(start) - m_timeline.origin().value_or(0)) / 1000
                           << "us after its picture";
    }
    if (cut.advance == 0 && cut.keepSamples < 0)
        return GST_PAD_PROBE_OK;

    // Cut the block at the file's time zero, or its end, to the sample.
    GstBuffer *clipped = cut.trimSamples > 0 || cut.keepSamples >= 0
                             ? gst_audio_buffer_truncate(
                                   gst_buffer_ref(buffer), m_bytesPerFrame, gsize(cut.trimSamples),
                                   cut.keepSamples >= 0 ? gsize(cut.keepSamples) : gsize(-1))
                             : gst_buffer_copy(buffer);
    if (!clipped)
        return GST_PAD_PROBE_DROP;
    GST_BUFFER_PTS(clipped) = pts + GstClockTime(cut.advance);
    if (cut.keepSamples >= 0)
        GST_BUFFER_DURATION(clipped) =
            gst_util_uint64_scale(guint64(cut.keepSamples), GST_SECOND, guint64(m_rate));
    else if (GST_BUFFER_DURATION_IS_VALID(buffer))
        GST_BUFFER_DURATION(clipped) = GST_BUFFER_DURATION(buffer) - GstClockTime(cut.advance);
    else if (cut.trimSamples == 0)
        GST_BUFFER_DURATION(clipped) = duration; // as gst_audio_buffer_clip leaves it
    if (cut.keepSamples >= 0)
        GST_BUFFER_OFFSET_END(clipped) = GST_BUFFER_OFFSET_NONE;
    else if (GST_BUFFER_OFFSET_END_IS_VALID(buffer))
        GST_BUFFER_OFFSET_END(clipped) = GST_BUFFER_OFFSET_END(buffer);
    GstBufferPtr original(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = clipped;
    return GST_PAD_PROBE_OK;
}

// Into the encoder: the sound, cut at the file's zero, moves ahead by the
// encoder's delay.
GstPadProbeReturn SoundCut::advance(GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (m_rate <= 0 || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const std::optional<qint64> moved =
        RecordingTiming::intoEncoder(qint64(GST_BUFFER_PTS(buffer)), m_rate);
    if (!moved)
        return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_PTS(buffer) = GstClockTime(*moved);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    return GST_PAD_PROBE_OK;
}

// Out of the encoder: the priming packet goes, and the first packet is kept
// from starting before the picture. The encoder counts samples from its own
// start, so that packet may come out a fraction of a sample early; the
// muxer would then write it first, and qtmux points its timecode track at
// the wrong bytes when a file does not begin with its first picture.
GstPadProbeReturn SoundCut::dropPriming(GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_OK;
    const GstClockTime start = m_watch.runningTime(pts);
    if (!GST_CLOCK_TIME_IS_VALID(start))
        return GST_PAD_PROBE_OK;
    const RecordingTiming::Packet packet =
        m_timeline.outOfEncoder({qint64(start), qint64(duration)});
    if (packet.drop)
        return GST_PAD_PROBE_DROP;
    if (packet.delay == 0)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_PTS(buffer) += GstClockTime(packet.delay);
    if (GST_BUFFER_DTS_IS_VALID(buffer))
        GST_BUFFER_DTS(buffer) += GstClockTime(packet.delay);
    return GST_PAD_PROBE_OK;
}

} // namespace orvendel
