#include "capture/gst_recording_branch.h"

#include "capture/gst_pipeline_errors.h"
#include "capture/gst_pipeline_graph.h"
#include "media/gst_element_maker.h"
#include "media/gst_pad_probe.h"
#include "media/movie_fragments.h"
#include "platform/logging.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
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
// How much sound the audio queue holds for the first picture to reach the
// muxer before it lets the sound go on without it.
constexpr GstClockTime firstPictureWait = 8 * GST_SECOND;
// How much the encoder may lag behind the capture before repeated pictures
// stop being encoded: a few pictures absorb a slow one now and then; beyond
// that, a repeat costs the encoder time it does not have, and the file
// would fall behind the take (its last seconds never captured). A repeat
// not encoded shows as the picture before staying on screen longer.
constexpr GstClockTime encoderBehindAt = 200 * GST_MSECOND;
// How long a stop waits for the pictures and sound up to the file's end: far
// more than they take through a loaded capture chain; a source that stalls
// has its file ended with what came.
constexpr GstClockTime endWaitLimit = 3 * GST_SECOND;

struct TimeCodeTraits
{
    static void unref(GstVideoTimeCode *p) { gst_video_time_code_free(p); }
};
using TimeCodePtr = GstHandle<GstVideoTimeCode, TimeCodeTraits>;

// The ghost pad of the bin that ends the end-of-stream into; owned by the
// idle probe that sends it.
struct StopData
{
    GstPadPtr ghostPad;
};

GstPadProbeReturn unlinkAndEnd(GstPad *teePad, GstPadProbeInfo *, gpointer data)
{
    auto *stop = static_cast<StopData *>(data);
    GstPadPtr peer(gst_pad_get_peer(teePad));
    if (peer)
        gst_pad_unlink(teePad, peer.get());
    gst_pad_send_event(stop->ghostPad.get(), gst_event_new_eos());
    return GST_PAD_PROBE_REMOVE;
}

// Each fragment header on its way to the file, whole in one buffer: the
// muxer can leave a sound run without its sample's size and duration (see
// repairMovieFragmentHeader); put back before it reaches the disk, at the
// same size.
GstPadProbeReturn repairFragmentHeader(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize size = gst_buffer_get_size(buffer);
    char head[8];
    if (size < 8 || gst_buffer_extract(buffer, 0, head, 8) != 8 || memcmp(head + 4, "moof", 4) != 0)
        return GST_PAD_PROBE_OK;
    QByteArray moof(qsizetype(size), Qt::Uninitialized);
    gst_buffer_extract(buffer, 0, moof.data(), size);
    if (movieFragmentHeaderComplete(moof))
        return GST_PAD_PROBE_OK;
    const std::optional<QByteArray> repaired = repairMovieFragmentHeader(moof);
    if (!repaired) {
        qCWarning(lcCapture) << "A fragment header lacks sample sizes and cannot be repaired.";
        return GST_PAD_PROBE_OK;
    }
    qCInfo(lcCapture) << "Repaired a fragment header of" << size << "bytes.";
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    gst_buffer_fill(buffer, 0, repaired->constData(), size);
    return GST_PAD_PROBE_OK;
}

} // namespace

GstRecordingBranch::GstRecordingBranch(const Setup &setup)
    : m_setup(setup), m_timing(qint64(setup.startRunningTime), setup.wallMinusRunningTime)
{
    gst_segment_init(&m_videoSegment, GST_FORMAT_TIME);
    gst_segment_init(&m_audioSegment, GST_FORMAT_TIME);
    m_timing.setLength(qint64(setup.length), qint64(GST_SECOND) * m_fpsD / m_fpsN);
}

Result<std::unique_ptr<GstRecordingBranch>, PlatformError>
GstRecordingBranch::create(const QString &path, const Setup &setup, Events events)
{
    std::unique_ptr<GstRecordingBranch> branch(new GstRecordingBranch(setup));
    branch->m_events = std::move(events);
    if (std::optional<QString> why = branch->build(path))
        return PlatformError::session(PlatformError::Kind::recordingFailed, *why);
    return branch;
}

GstRecordingBranch::~GstRecordingBranch()
{
    detach();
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
    const GstElementPtr formatPtr = makeCapsFilter(
        m_setup.encoder.hardware ? QStringLiteral("video/x-raw, format=(string)NV12")
                                 : QStringLiteral("video/x-raw, format=(string)I420"),
        "video-format");
    GstElementPtr encoder = makeH264Encoder(m_setup.encoder);
    if (!encoder)
        return fail(
            QStringLiteral("The H.264 encoder %1 is not available.").arg(m_setup.encoder.factory));
    const GstElementPtr parsePtr = makeElement("h264parse", "video-parse");
    const GstElementPtr muxPtr = makeElement("qtmux", "mux");
    const GstElementPtr sinkPtr = makeElement("filesink", "file");
    if (!addToBin(bin, {videoQueuePtr.get(), convertPtr.get(), formatPtr.get(), encoder.get(),
                        parsePtr.get(), muxPtr.get(), sinkPtr.get()}))
        return fail(QStringLiteral("A recording element is missing."));
    // The bin holds them from here on.
    GstElement *videoQueue = videoQueuePtr.get();
    m_videoQueue = videoQueue;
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
    m_links.push_back({m_setup.videoTee, nullptr, gstRef(videoGhost)});

    GstPadPtr videoOut(gst_element_get_static_pad(videoQueue, "src"));
    addPadProbe<&GstRecordingBranch::handleVideo>(
        videoOut.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), this);
    GstPadPtr parsed(gst_element_get_static_pad(parse, "src"));
    addPadProbe<&GstRecordingBranch::noteVideoAtMuxer>(parsed.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                       this);
    GstPadPtr fileIn(gst_element_get_static_pad(sink, "sink"));
    addPadProbe<&GstRecordingBranch::noteFileStarted>(
        fileIn.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        this);
    gst_pad_add_probe(fileIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &repairFragmentHeader, nullptr,
                      nullptr);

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
        m_links.push_back({m_setup.audioTee, nullptr, gstRef(audioGhost)});
        // The sound waits in the queue until the first picture reaches the
        // muxer: the blocking probe at the queue's output (the converter's
        // input) goes first, the others after it.
        m_hold = std::make_shared<SoundHold>();
        m_hold->pad.reset(gst_element_get_static_pad(audioConvert, "sink"));
        m_hold->probe = addPadProbe<&GstRecordingBranch::holdSound>(
            m_hold->pad.get(),
            GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                            GST_PAD_PROBE_TYPE_BUFFER_LIST),
            this);
        addPadProbe<&GstRecordingBranch::handleAudio>(
            m_hold->pad.get(),
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), this);
        GstPadPtr toEncoder(gst_element_get_static_pad(aac, "sink"));
        addPadProbe<&GstRecordingBranch::advanceSound>(toEncoder.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                       this);
        GstPadPtr encoded(gst_element_get_static_pad(aacParse, "src"));
        addPadProbe<&GstRecordingBranch::dropPriming>(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                                      this);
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
    GstHandle<GstClock> clock(gst_element_get_clock(m_setup.pipeline.get()));
    if (clock) {
        const GstClockTime now = gst_clock_get_time(clock.get());
        const GstClockTime base = gst_element_get_base_time(m_setup.pipeline.get());
        if (now > base) {
            std::lock_guard lock(m_mutex);
            if (const qint64 late = m_timing.linkedAt(qint64(now - base)); late > 0)
                qCInfo(lcCapture) << "The recording was linked" << late / qint64(GST_MSECOND)
                                  << "ms after its start time";
        }
    }
    for (Link &link : m_links) {
        link.teePad.reset(gst_element_request_pad_simple(link.tee.get(), "src_%u"));
        if (!link.teePad ||
            gst_pad_link(link.teePad.get(), link.ghostPad.get()) != GST_PAD_LINK_OK) {
            qCWarning(lcCapture) << "The recording cannot be linked to the capture.";
            return false;
        }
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

void GstRecordingBranch::requestStop()
{
    bool wait = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopRequested)
            return;
        m_stopRequested = true;
        // The file's length: what was captured up to now belongs in it.
        const std::optional<qint64> now = runningTimeNow();
        if (now)
            m_stopRunningTime = *now;
        if (now && m_timing.length() > 0 && m_timing.hasPicture() && m_events.endDue) {
            m_timing.stopAt(*now);
            m_stopRunningTime = m_timing.end();
            m_endPending = !m_timing.endReached(m_hold != nullptr);
            wait = m_endPending;
        }
    }
    if (!wait) {
        endNow();
        return;
    }
    GstHandle<GstClock> clock(gst_element_get_clock(m_setup.pipeline.get()));
    if (clock)
        m_endWait->arm(clock.get(), gst_clock_get_time(clock.get()) + endWaitLimit,
                       m_events.endDue);
}

void GstRecordingBranch::endNow()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_endSent)
            return;
        m_endSent = true;
        m_endPending = false;
        m_stopping = true;
        if (!m_stopRequested.exchange(true)) {
            if (const std::optional<qint64> now = runningTimeNow())
                m_stopRunningTime = *now;
        }
    }
    m_endWait->cancel();
    releaseSound();
    for (Link &link : m_links) {
        if (!link.teePad) {
            gst_pad_send_event(link.ghostPad.get(), gst_event_new_eos());
            continue;
        }
        auto *data = new StopData{gstRef(link.ghostPad.get())};
        gst_pad_add_probe(link.teePad.get(), GST_PAD_PROBE_TYPE_IDLE, &unlinkAndEnd, data,
                          [](gpointer p) { delete static_cast<StopData *>(p); });
    }
}

void GstRecordingBranch::detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_endPending = false;
    }
    m_endWait->cancel();
    releaseSound();
    for (Link &link : m_links) {
        if (!link.teePad)
            continue;
        GstPadPtr peer(gst_pad_get_peer(link.teePad.get()));
        if (peer)
            gst_pad_unlink(link.teePad.get(), peer.get());
        gst_element_release_request_pad(link.tee.get(), link.teePad.get());
        link.teePad.reset();
    }
    if (m_bin && GST_OBJECT_PARENT(m_bin.get()) == GST_OBJECT(m_setup.pipeline.get())) {
        gst_element_set_state(m_bin.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(m_setup.pipeline.get()), m_bin.get());
    } else if (m_bin) {
        gst_element_set_state(m_bin.get(), GST_STATE_NULL);
    }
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

bool GstRecordingBranch::SoundHold::release()
{
    gulong held = 0;
    GstClockID timer = nullptr;
    {
        std::lock_guard lock(mutex);
        if (released)
            return false;
        released = true;
        held = std::exchange(probe, 0);
        timer = std::exchange(timeout, nullptr);
    }
    if (held)
        gst_pad_remove_probe(pad.get(), held);
    if (timer) {
        gst_clock_id_unschedule(timer);
        gst_clock_id_unref(timer);
    }
    return true;
}

void GstRecordingBranch::EndWait::arm(GstClock *clock, GstClockTime at, std::function<void()> due)
{
    std::lock_guard lock(mutex);
    if (timeout)
        return;
    timeout = gst_clock_new_single_shot_id(clock, at);
    gst_clock_id_wait_async(
        timeout,
        [](GstClock *, GstClockTime, GstClockID, gpointer data) -> gboolean {
            qCWarning(lcCapture) << "The last pictures or sound of the file did not come in "
                                    "time; ending it with what came.";
            (*static_cast<std::function<void()> *>(data))();
            return TRUE;
        },
        new std::function<void()>(std::move(due)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void GstRecordingBranch::EndWait::cancel()
{
    GstClockID id = nullptr;
    {
        std::lock_guard lock(mutex);
        id = std::exchange(timeout, nullptr);
    }
    if (id) {
        gst_clock_id_unschedule(id);
        gst_clock_id_unref(id);
    }
}

void GstRecordingBranch::endIfDue()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_endPending || !m_timing.endReached(m_hold != nullptr))
            return;
        m_endPending = false;
    }
    m_endWait->cancel();
    qCInfo(lcCapture) << "Every picture and sound up to the file's end has come in";
    m_events.endDue();
}

void GstRecordingBranch::releaseSound()
{
    if (m_hold)
        m_hold->release();
}

// The audio queue's output, on the audio path's thread, for the first sound
// held: the sound stays in the queue while this probe is in place. A
// picture that does not come (an encoder that keeps it, a stalled source)
// lets it go on after firstPictureWait, measured on the pipeline clock's own
// thread, well before the queue is full and the tee would wait.
GstPadProbeReturn GstRecordingBranch::holdSound(GstPadProbeInfo *)
{
    std::lock_guard lock(m_hold->mutex);
    if (m_hold->released || m_hold->timeout)
        return GST_PAD_PROBE_OK;
    GstHandle<GstClock> clock(gst_element_get_clock(m_setup.pipeline.get()));
    if (!clock)
        return GST_PAD_PROBE_OK;
    m_hold->timeout = gst_clock_new_single_shot_id(clock.get(), gst_clock_get_time(clock.get()) +
                                                                    firstPictureWait);
    gst_clock_id_wait_async(
        m_hold->timeout,
        [](GstClock *, GstClockTime, GstClockID, gpointer data) -> gboolean {
            if ((*static_cast<std::shared_ptr<SoundHold> *>(data))->release())
                qCWarning(lcCapture) << "No picture reached the recording within eight seconds; "
                                        "recording the audio from the start time.";
            return TRUE;
        },
        new std::shared_ptr<SoundHold>(m_hold),
        [](gpointer data) { delete static_cast<std::shared_ptr<SoundHold> *>(data); });
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstRecordingBranch::noteVideoAtMuxer(GstPadProbeInfo *)
{
    ++m_framesWritten;
    if (!m_wrotePicture.exchange(true))
        releaseSound();
    return GST_PAD_PROBE_OK;
}

// Into the encoder, on the audio path's streaming thread: the sound, cut at
// the file's zero, moves ahead by the encoder's delay.
GstPadProbeReturn GstRecordingBranch::advanceSound(GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (m_audioRate <= 0 || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const std::optional<qint64> moved =
        RecordingTiming::intoEncoder(qint64(GST_BUFFER_PTS(buffer)), m_audioRate);
    if (!moved)
        return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_PTS(buffer) = GstClockTime(*moved);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    return GST_PAD_PROBE_OK;
}

// Out of the encoder, same thread: the priming packet goes, and the first
// packet is kept from starting before the picture. The encoder counts
// samples from its own start, so that packet may come out a fraction of a
// sample early; the muxer would then write it first, and qtmux points its
// timecode track at the wrong bytes when a file does not begin with its
// first picture.
GstPadProbeReturn GstRecordingBranch::dropPriming(GstPadProbeInfo *info)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_OK;
    const GstClockTime start = gst_segment_to_running_time(&m_audioSegment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(start))
        return GST_PAD_PROBE_OK;
    RecordingTiming::Packet packet;
    {
        std::lock_guard lock(m_mutex);
        packet = m_timing.outOfEncoder({qint64(start), qint64(duration)});
    }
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

GstElementPtr GstRecordingBranch::countedRateStage() const
{
    // Named by the capture graph; screens and cameras with a chosen rate
    // have one.
    GstElementPtr rate(gst_bin_get_by_name(GST_BIN(m_setup.pipeline.get()), "picture-rate"));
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

std::optional<quint64> GstRecordingBranch::rateDrops() const
{
    if (!m_rateStage)
        return std::nullopt;
    guint64 dropped = 0;
    g_object_get(m_rateStage.get(), "drop", &dropped, nullptr);
    return dropped;
}

FileSummary GstRecordingBranch::summary()
{
    std::lock_guard lock(m_mutex);
    const std::optional<qint64> origin = m_timing.origin();
    const qint64 length = origin && m_stopRunningTime ? *m_stopRunningTime - *origin : 0;
    FileSummary summary = m_account.summary(length);
    summary.framesWritten = m_framesWritten;
    summary.startTimecode = m_startTimecode;
    return summary;
}

bool GstRecordingBranch::encoderBehind() const
{
    guint64 level = 0;
    g_object_get(m_videoQueue, "current-level-time", &level, nullptr);
    return level > encoderBehindAt;
}

// A picture on its way into the file, on the video path's thread: counted,
// and the watch told; a change of its verdict goes out from here.
bool GstRecordingBranch::notePicture(GstBuffer *buffer, GstClockTime runningTime, bool first)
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
        const qint64 fileTime = qint64(runningTime) - m_timing.origin().value_or(0);
        if (first) {
            m_account.setRate(m_fpsN, m_fpsD);
            m_account.setSourceRate(m_setup.sourceFpsN, m_setup.sourceFpsD);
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
        if (m_events.lossChanged)
            m_events.lossChanged(*c);
    }
    return !held;
}

GstPadProbeReturn GstRecordingBranch::noteFileStarted(GstPadProbeInfo *)
{
    if (!m_fileStarted.exchange(true) && m_events.firstBufferWritten)
        m_events.firstBufferWritten();
    return GST_PAD_PROBE_REMOVE;
}

// The segment and caps of one path (video or audio): keeps the segment,
// remembers the first caps (returned in *first) and ends the file when they
// change, since one track of a movie file has one format.
GstPadProbeReturn GstRecordingBranch::handleStreamEvent(GstEvent *event, GstSegment &segment,
                                                        GstCapsPtr &known, GstCaps **first)
{
    *first = nullptr;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        gst_event_copy_segment(event, &segment);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        if (known && !gst_caps_is_equal(caps, known.get())) {
            noteFormatChange();
            return GST_PAD_PROBE_DROP;
        }
        if (!known) {
            known = GstCapsPtr::ref(caps);
            *first = caps;
        }
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstRecordingBranch::handleVideo(GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstCaps *first = nullptr;
        const GstPadProbeReturn verdict =
            handleStreamEvent(GST_PAD_PROBE_INFO_EVENT(info), m_videoSegment, m_videoCaps, &first);
        int n = 0, d = 1;
        if (first &&
            gst_structure_get_fraction(gst_caps_get_structure(first, 0), "framerate", &n, &d) &&
            n > 0 && d > 0) {
            m_fpsN = n;
            m_fpsD = d;
            std::lock_guard lock(m_mutex);
            m_timing.setLength(qint64(m_setup.length), qint64(GST_SECOND) * d / n);
        }
        return verdict;
    }

    if (m_formatChanged)
        return GST_PAD_PROBE_DROP;
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime runningTime =
        GST_CLOCK_TIME_IS_VALID(pts)
            ? gst_segment_to_running_time(&m_videoSegment, GST_FORMAT_TIME, pts)
            : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(runningTime))
        return GST_PAD_PROBE_DROP;

    RecordingTiming::Picture picture;
    {
        std::lock_guard lock(m_mutex);
        picture = m_timing.takePicture(qint64(runningTime));
    }
    if (picture == RecordingTiming::Picture::drop)
        return GST_PAD_PROBE_DROP;
    if (picture == RecordingTiming::Picture::pastEnd) {
        endIfDue();
        return GST_PAD_PROBE_DROP;
    }
    const bool first = picture == RecordingTiming::Picture::first;
    if (!notePicture(buffer, runningTime, first))
        return GST_PAD_PROBE_DROP;
    if (first) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        attachTimecode(buffer, runningTime);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstRecordingBranch::handleAudio(GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstCaps *first = nullptr;
        const GstPadProbeReturn verdict =
            handleStreamEvent(GST_PAD_PROBE_INFO_EVENT(info), m_audioSegment, m_audioCaps, &first);
        GstAudioInfo audio;
        if (first && gst_audio_info_from_caps(&audio, first)) {
            m_audioRate = GST_AUDIO_INFO_RATE(&audio);
            m_audioBytesPerFrame = GST_AUDIO_INFO_BPF(&audio);
        }
        return verdict;
    }

    // Past the hold: the first picture reached the muxer, or the file stops,
    // or no picture came.
    if (m_formatChanged)
        return GST_PAD_PROBE_DROP;
    {
        std::lock_guard lock(m_mutex);
        if (!m_timing.admitSound(m_stopping))
            return GST_PAD_PROBE_DROP;
    }

    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || m_audioRate <= 0 || m_audioBytesPerFrame <= 0)
        return GST_PAD_PROBE_DROP;
    const GstClockTime start = gst_segment_to_running_time(&m_audioSegment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(start))
        return GST_PAD_PROBE_DROP;
    GstAudioMeta *meta = gst_buffer_get_audio_meta(buffer);
    const qint64 samples =
        meta ? qint64(meta->samples) : qint64(gst_buffer_get_size(buffer) / m_audioBytesPerFrame);
    const GstClockTime duration =
        GST_BUFFER_DURATION_IS_VALID(buffer)
            ? GST_BUFFER_DURATION(buffer)
            : gst_util_uint64_scale(guint64(samples), GST_SECOND, m_audioRate);
    RecordingTiming::SoundCut cut;
    qint64 origin = 0;
    {
        std::lock_guard lock(m_mutex);
        cut = m_timing.cutSound({qint64(start), qint64(duration)}, samples, m_audioRate);
        origin = m_timing.origin().value_or(0);
        m_timing.soundCameUpTo(qint64(start) + qint64(duration));
    }
    endIfDue();
    if (cut.drop)
        return GST_PAD_PROBE_DROP;
    if (!m_audioStarted) {
        m_audioStarted = true;
        qCDebug(lcCapture) << "First audio of the file starts" << (qint64(start) - origin) / 1000
                           << "us after its picture";
    }
    if (cut.advance == 0 && cut.keepSamples < 0)
        return GST_PAD_PROBE_OK;

    // Cut the block at the file's time zero, or its end, to the sample.
    GstBuffer *clipped =
        cut.trimSamples > 0 || cut.keepSamples >= 0
            ? gst_audio_buffer_truncate(gst_buffer_ref(buffer), m_audioBytesPerFrame,
                                        gsize(cut.trimSamples),
                                        cut.keepSamples >= 0 ? gsize(cut.keepSamples) : gsize(-1))
            : gst_buffer_copy(buffer);
    if (!clipped)
        return GST_PAD_PROBE_DROP;
    GST_BUFFER_PTS(clipped) = pts + GstClockTime(cut.advance);
    if (cut.keepSamples >= 0)
        GST_BUFFER_DURATION(clipped) =
            gst_util_uint64_scale(guint64(cut.keepSamples), GST_SECOND, guint64(m_audioRate));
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

void GstRecordingBranch::attachTimecode(GstBuffer *buffer, GstClockTime runningTime)
{
    std::optional<RecordingTiming::Timecode> timecode;
    GstHandle<GDateTime> day;
    {
        std::lock_guard lock(m_mutex);
        const qint64 wallNs = m_timing.wallClockAt(qint64(runningTime));
        GstHandle<GDateTime> second(g_date_time_new_from_unix_local(wallNs / qint64(GST_SECOND)));
        if (!second)
            return;
        day.reset(g_date_time_new_local(g_date_time_get_year(second.get()),
                                        g_date_time_get_month(second.get()),
                                        g_date_time_get_day_of_month(second.get()), 0, 0, 0.0));
        timecode =
            m_timing.timecodeAt(qint64(runningTime), m_fpsN, m_fpsD,
                                g_date_time_get_utc_offset(second.get()) / G_TIME_SPAN_SECOND);
    }
    if (!timecode) {
        qCWarning(lcCapture) << "No timecode for this frame rate:" << m_fpsN << '/' << m_fpsD;
        return;
    }
    TimeCodePtr meta(gst_video_time_code_new(
        guint(timecode->fpsN), guint(timecode->fpsD), day.get(),
        timecode->dropFrame ? GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME : GST_VIDEO_TIME_CODE_FLAGS_NONE,
        guint(timecode->hours), guint(timecode->minutes), guint(timecode->seconds),
        guint(timecode->frames), 0));
    gst_buffer_add_video_time_code_meta(buffer, meta.get());
    const QString text = timecode->text();
    qCInfo(lcCapture).noquote() << "First picture of the file at timecode" << text;
    std::lock_guard lock(m_mutex);
    m_startTimecode = text;
}

} // namespace orvendel
