// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recording/gst_recording_branch.h"

#include "format/take_format.h"
#include "media/fragment_header_repair.h"
#include "media/gst_element_maker.h"
#include "media/gst_pad_probe.h"
#include "platform/logging.h"
#include "recording/picture_count.h"
#include "recording/sound_cut.h"
#include "recording/sound_hold.h"

#include <utility>

namespace orvendel {

namespace {

// The movie is written as a fragmented file while it records: an index for
// the first fragment, then one fragment of this many milliseconds after
// another, so a crash loses at most the fragment being written. A clean end
// rewrites it as a regular movie with one index at the end, no bigger than
// its content needs (no room is reserved up front, nor a limit to a take's
// length).
constexpr guint fragmentMilliseconds = 1000;
// How long a stop waits for the pictures and sound up to the file's end: far
// more than they take through a loaded capture chain; a source that stalls
// has its file ended with what came.
constexpr GstClockTime endWaitLimit = 3 * GST_SECOND;

} // namespace

GstRecordingBranch::GstRecordingBranch(const Setup &setup, Events events)
    : m_setup(setup), m_events(std::move(events)),
      m_timeline(qint64(setup.startRunningTime), setup.wallMinusRunningTime, qint64(setup.length)),
      m_videoWatch({[this](GstCaps *caps) { noteVideoFormat(caps); },
                    [this] {
                        noteFormatChange();
                    }}),
      m_audioWatch({[this](GstCaps *caps) { m_cut->setFormat(caps); },
                    [this] {
                        noteFormatChange();
                    }}),
      m_fpsN(take::frameRateN), m_fpsD(take::frameRateD)
{
    m_timeline.setPictureRate(m_fpsN, m_fpsD);
}

Result<std::unique_ptr<GstRecordingBranch>>
GstRecordingBranch::create(const QString &path, const Setup &setup, Events events)
{
    std::unique_ptr<GstRecordingBranch> branch(new GstRecordingBranch(setup, std::move(events)));
    if (std::optional<QString> why = branch->build(path))
        return CaptureFailure{*why};
    return branch;
}

GstRecordingBranch::~GstRecordingBranch()
{
    letGo();
    remove();
}

std::optional<QString> GstRecordingBranch::build(const QString &path)
{
    const auto fail = [](const QString &why) {
        qCWarning(lcCapture).noquote() << "Recording branch:" << why;
        return std::optional<QString>(why);
    };
    m_bin.reset(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("recording"))));
    GstBin *bin = GST_BIN(m_bin.get());
    // The file sink's end-of-stream comes to the pipeline bus as its own
    // message, so the end of this file is seen while the capture runs on.
    g_object_set(bin, "message-forward", TRUE, nullptr);

    const GstElementPtr videoQueuePtr = makeElement("queue", "video-queue");
    const GstElementPtr convertPtr = makeElement("videoconvert", "video-convert");
    const GstElementPtr formatPtr =
        makeCapsFilter(m_setup.hardwareEncoder ? QStringLiteral("video/x-raw, format=(string)NV12")
                                               : QStringLiteral("video/x-raw, format=(string)I420"),
                       "video-format");
    // The bin holds the encoder from here on.
    const GstElementPtr encoder = std::move(m_setup.videoEncoder);
    if (!encoder)
        return fail(QStringLiteral("No H.264 encoder was made for the file."));
    const GstElementPtr parsePtr = makeElement("h264parse", "video-parse");
    const GstElementPtr muxPtr = makeElement("qtmux", "mux");
    const GstElementPtr sinkPtr = makeElement("filesink", "file");
    if (!addToBin(bin, {videoQueuePtr.get(), convertPtr.get(), formatPtr.get(), encoder.get(),
                        parsePtr.get(), muxPtr.get(), sinkPtr.get()}))
        return fail(QStringLiteral("A recording element is missing."));
    // The bin holds them from here on.
    GstElement *videoQueue = videoQueuePtr.get();
    GstElement *convert = convertPtr.get();
    GstElement *format = formatPtr.get();
    GstElement *parse = parsePtr.get();
    GstElement *mux = muxPtr.get();
    GstElement *sink = sinkPtr.get();

    g_object_set(videoQueue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(2 * GST_SECOND), nullptr);
    g_object_set(mux, "fragment-duration", fragmentMilliseconds, nullptr);
    gst_util_set_object_arg(G_OBJECT(mux), "fragment-mode", "first-moov-then-finalise");
    g_object_set(sink, "location", path.toUtf8().constData(), "async", FALSE, "sync", FALSE,
                 nullptr);

    // The picture's pad is requested first, so the muxer takes the first
    // picture before any audio (its timecode track depends on it).
    if (!linkChain({videoQueue, convert, format, encoder.get(), parse}) ||
        !gst_element_link_pads(parse, "src", mux, "video_%u") || !gst_element_link(mux, sink))
        return fail(QStringLiteral("The recording elements cannot be linked."));

    GstPadPtr videoTarget(gst_element_get_static_pad(videoQueue, "sink"));
    GstPad *videoGhost = gst_ghost_pad_new("video_sink", videoTarget.get());
    gst_element_add_pad(m_bin.get(), videoGhost);
    m_inputs.push_back({m_setup.videoTee, gstRef(videoGhost)});

    m_count = std::make_unique<PictureCount>(m_setup.pipeline, videoQueue, m_setup.sourceFpsN,
                                             m_setup.sourceFpsD, m_events.lossChanged);
    GstPadPtr videoOut(gst_element_get_static_pad(videoQueue, "src"));
    m_videoWatch.install(videoOut.get());
    addPadProbe<&GstRecordingBranch::handlePicture>(videoOut.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                    this);
    GstPadPtr parsed(gst_element_get_static_pad(parse, "src"));
    addPadProbe<&GstRecordingBranch::noteVideoAtMuxer>(parsed.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                       this);
    GstPadPtr fileIn(gst_element_get_static_pad(sink, "sink"));
    addPadProbe<&GstRecordingBranch::noteFileStarted>(
        fileIn.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        this);
    installFragmentHeaderRepair(fileIn.get());

    if (m_setup.audioTee) {
        const GstElementPtr audioQueuePtr = makeElement("queue", "audio-queue");
        const GstElementPtr audioConvertPtr = makeElement("audioconvert", "audio-convert");
        // The AAC encoder takes at most six channels.
        const GstElementPtr channelsPtr =
            makeCapsFilter(QStringLiteral("audio/x-raw, channels=(int)[ 1, 6 ]"), "audio-channels");
        const GstElementPtr aacPtr = makeElement("avenc_aac", "audio-encoder");
        const GstElementPtr aacParsePtr = makeElement("aacparse", "audio-parse");
        if (!addToBin(bin, {audioQueuePtr.get(), audioConvertPtr.get(), channelsPtr.get(),
                            aacPtr.get(), aacParsePtr.get()}))
            return fail(QStringLiteral("An audio recording element is missing."));
        GstElement *audioQueue = audioQueuePtr.get();
        GstElement *audioConvert = audioConvertPtr.get();
        GstElement *channels = channelsPtr.get();
        GstElement *aac = aacPtr.get();
        GstElement *aacParse = aacParsePtr.get();
        // Room for the sound while the first picture is on its way (a
        // source that lags on a busy machine): ten seconds are 4 MB.
        g_object_set(audioQueue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     guint64(10 * GST_SECOND), nullptr);
        if (!linkChain({audioQueue, audioConvert, channels, aac, aacParse}) ||
            !gst_element_link_pads(aacParse, "src", mux, "audio_%u"))
            return fail(QStringLiteral("The audio recording elements cannot be linked."));
        GstPadPtr audioTarget(gst_element_get_static_pad(audioQueue, "sink"));
        GstPad *audioGhost = gst_ghost_pad_new("audio_sink", audioTarget.get());
        gst_element_add_pad(m_bin.get(), audioGhost);
        m_inputs.push_back({m_setup.audioTee, gstRef(audioGhost)});
        // The sound waits in the queue until the first picture reaches the
        // muxer: the blocking probe at the queue's output (the converter's
        // input) goes first, the others after it.
        GstPadPtr rawSound(gst_element_get_static_pad(audioConvert, "sink"));
        m_hold = SoundHold::install(rawSound.get(), m_setup.pipeline);
        m_audioWatch.install(rawSound.get());
        m_cut = std::make_unique<SoundCut>(m_timeline, m_audioWatch, m_formatChanged,
                                           [this] { endIfDue(); });
        GstPadPtr toEncoder(gst_element_get_static_pad(aac, "sink"));
        GstPadPtr encoded(gst_element_get_static_pad(aacParse, "src"));
        m_cut->install(rawSound.get(), toEncoder.get(), encoded.get());
    }
    return std::nullopt;
}

bool GstRecordingBranch::attach()
{
    if (m_attached)
        return true;
    m_attached = true;
    GstBin *pipeline = GST_BIN(m_setup.pipeline.get());
    if (!gst_bin_add(pipeline, m_bin.get()))
        return false;
    if (!gst_element_sync_state_with_parent(m_bin.get()))
        return false;
    // Linked later than the start time (a busy machine): the file starts
    // just after the link (see RecordingTiming::linkedAt). Before the link,
    // so that no picture takes the earlier start in the meantime.
    if (const std::optional<qint64> now = runningTimeNow()) {
        if (const qint64 late = m_timeline.linkedAt(*now); late > 0)
            qCInfo(lcCapture) << "The recording was linked" << late / qint64(GST_MSECOND)
                              << "ms after its start time";
    }
    return true;
}

std::optional<qint64> GstRecordingBranch::runningTimeNow() const
{
    GstHandle<GstClock> clock(gst_element_get_clock(m_setup.pipeline.get()));
    const GstClockTime base = gst_element_get_base_time(m_setup.pipeline.get());
    const GstClockTime now = clock ? gst_clock_get_time(clock.get()) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(now) || now <= base)
        return std::nullopt;
    return qint64(now - base);
}

bool GstRecordingBranch::requestStop()
{
    const FileTimeline::Stop stop =
        m_timeline.requestStop(runningTimeNow(), m_hold != nullptr, bool(m_events.endDue));
    if (stop != FileTimeline::Stop::waitForEnd)
        return stop == FileTimeline::Stop::endNow;
    GstHandle<GstClock> clock(gst_element_get_clock(m_setup.pipeline.get()));
    if (clock)
        m_endWait.arm(
            clock.get(), gst_clock_get_time(clock.get()) + endWaitLimit, [due = m_events.endDue] {
                qCWarning(lcCapture) << "The last pictures or sound of the file did not come in "
                                        "time; ending it with what came.";
                due();
            });
    return false;
}

bool GstRecordingBranch::endNow()
{
    if (!m_timeline.endNow(runningTimeNow()))
        return false;
    m_endWait.cancel();
    releaseSound();
    return true;
}

void GstRecordingBranch::letGo()
{
    m_timeline.detaching();
    m_endWait.cancel();
    releaseSound();
}

void GstRecordingBranch::remove()
{
    if (!m_bin)
        return;
    gst_element_set_state(m_bin.get(), GST_STATE_NULL);
    if (GST_OBJECT_PARENT(m_bin.get()) == GST_OBJECT(m_setup.pipeline.get()))
        gst_bin_remove(GST_BIN(m_setup.pipeline.get()), m_bin.get());
}

bool GstRecordingBranch::contains(GstObject *object) const
{
    return object && m_bin &&
           (object == GST_OBJECT(m_bin.get()) ||
            gst_object_has_as_ancestor(object, GST_OBJECT(m_bin.get())));
}

void GstRecordingBranch::noteFormatChange()
{
    if (m_formatChanged.exchange(true))
        return;
    qCWarning(lcCapture) << "The source changed its format while recording; ending the file.";
    if (m_events.formatChanged)
        m_events.formatChanged();
}

void GstRecordingBranch::endIfDue()
{
    if (!m_timeline.takeEndDue(m_hold != nullptr))
        return;
    m_endWait.cancel();
    qCInfo(lcCapture) << "Every picture and sound up to the file's end has come in";
    m_events.endDue();
}

void GstRecordingBranch::releaseSound()
{
    if (m_hold)
        m_hold->release();
}

GstPadProbeReturn GstRecordingBranch::noteVideoAtMuxer(GstPadProbeInfo *)
{
    m_count->pictureWritten();
    if (!m_wrotePicture.exchange(true))
        releaseSound();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstRecordingBranch::noteFileStarted(GstPadProbeInfo *)
{
    if (!m_fileStarted.exchange(true) && m_events.firstBufferWritten)
        m_events.firstBufferWritten();
    return GST_PAD_PROBE_REMOVE;
}

// The video path's first caps: the picture rate the file's length, its
// count and its timecode go by.
void GstRecordingBranch::noteVideoFormat(GstCaps *caps)
{
    int n = 0, d = 1;
    if (!gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d) ||
        n <= 0 || d <= 0)
        return;
    m_fpsN = n;
    m_fpsD = d;
    m_timeline.setPictureRate(n, d);
    m_count->setPictureRate(n, d);
}

// A picture on its way to the encoder, on the video path's thread: in the
// file or not, by the timeline; counted; and the first one stamped.
GstPadProbeReturn GstRecordingBranch::handlePicture(GstPadProbeInfo *info)
{
    if (m_formatChanged)
        return GST_PAD_PROBE_DROP;
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime runningTime = m_videoWatch.runningTime(GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(runningTime))
        return GST_PAD_PROBE_DROP;

    const RecordingTiming::Picture picture = m_timeline.takePicture(qint64(runningTime));
    if (picture == RecordingTiming::Picture::drop)
        return GST_PAD_PROBE_DROP;
    if (picture == RecordingTiming::Picture::pastEnd) {
        endIfDue();
        return GST_PAD_PROBE_DROP;
    }
    const bool first = picture == RecordingTiming::Picture::first;
    const qint64 fileTime = qint64(runningTime) - m_timeline.origin().value_or(0);
    if (!m_count->picture(buffer, fileTime, first))
        return GST_PAD_PROBE_DROP;
    if (first) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        m_stamp.stamp(buffer, runningTime, m_fpsN, m_fpsD);
    }
    return GST_PAD_PROBE_OK;
}

FileSummary GstRecordingBranch::summary() const
{
    if (!m_count)
        return {};
    FileSummary summary = m_count->summary(m_timeline.fileLength());
    summary.startTimecode = m_stamp.startTimecode();
    return summary;
}

} // namespace orvendel
