// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/growing_movie.h"
#include "logo/logo_export_pipeline.h"
#include "logo/logo_export_result.h"
#include "logo/logo_renderer.h"
#include "media/gst_handles.h"
#include "media/media_file_inspector.h"
#include "media/movie_limits.h"
#include "media/quicktime_atoms.h"
#include "media/quicktime_movie.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <gst/pbutils/pbutils.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvendel {

namespace {

using namespace std::chrono_literals;

// How often the reader looks for a new fragment; the recorder writes one a
// second.
constexpr auto pollInterval = 200ms;
// The priority of the exports after the take: below capture, previews and
// the interface. Lower (19) would leave the take still more to itself, but
// a thread's priority cannot be raised again without privileges, and what
// is left at the end would then crawl behind any other busy program: on a
// machine shared with other work the follow at 19 fell far behind the
// export after the take at 10. Whether the follow runs at all is the
// capacity estimate's decision (Studio::logoWhileRecordingRoom).
constexpr int followNiceness = 10;
// The encoder's own choice of threads, as the export after the take: what
// is left at the end is encoded as fast as that export would.
constexpr int followEncoderThreads = 0;

// The payload of the atom named type among the atoms of data from `from`
// to `to`, or inside one of them (QuickTime puts a sound's decoder setup
// inside "wave"). depth counts the "wave" atoms entered.
std::optional<QByteArray> findAtom(const QByteArray &data, qint64 from, qint64 to, const char *type,
                                   int depth = 0)
{
    AtomWalk walk(data, from, to);
    while (const std::optional<AtomHeader> atom = walk.next()) {
        if (!atom->whole())
            break;
        if (atom->type == type)
            return data.mid(atom->payload(), atom->payloadSize());
        if (atom->type == "wave" && depth < MovieLimits::maximumAtomDepth)
            if (auto inner = findAtom(data, atom->payload(), atom->end(), type, depth + 1))
                return inner;
    }
    return std::nullopt;
}

GstCapsPtr pictureCaps(const GrowingMovie::Track &track)
{
    // A visual sample entry: 8 bytes of reference, 70 of description, then
    // its atoms.
    if (track.format != "avc1" || track.size.isEmpty())
        return {};
    const std::optional<QByteArray> avcC = findAtom(track.entry, 78, track.entry.size(), "avcC");
    if (!avcC || avcC->isEmpty())
        return {};
    GstBufferPtr setup(gst_buffer_new_memdup(avcC->constData(), gsize(avcC->size())));
    return GstCapsPtr(gst_caps_new_simple(
        "video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING, "au",
        "codec_data", GST_TYPE_BUFFER, setup.get(), "width", G_TYPE_INT, track.size.width(),
        "height", G_TYPE_INT, track.size.height(), nullptr));
}

// The length of an MPEG-4 descriptor at data[*at], which moves past it.
std::optional<quint32> descriptorLength(const QByteArray &data, qsizetype *at)
{
    quint32 length = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= data.size())
            return std::nullopt;
        const quint8 byte = quint8(data.at((*at)++));
        length = (length << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return length;
    }
    return std::nullopt;
}

// The AAC decoder setup in an elementary stream description ("esds").
std::optional<QByteArray> aacSetup(const QByteArray &esds)
{
    qsizetype at = 4; // version and flags
    const auto enter = [&](quint8 tag) -> bool {
        if (at >= esds.size() || quint8(esds.at(at)) != tag)
            return false;
        ++at;
        return descriptorLength(esds, &at).has_value();
    };
    if (!enter(0x03) || at + 3 > esds.size())
        return std::nullopt;
    const quint8 flags = quint8(esds.at(at + 2));
    at += 3;
    if (flags & 0x80)
        at += 2;
    if ((flags & 0x40) && at < esds.size())
        at += 1 + quint8(esds.at(at));
    if (flags & 0x20)
        at += 2;
    if (!enter(0x04))
        return std::nullopt;
    at += 13;
    if (at >= esds.size() || quint8(esds.at(at)) != 0x05)
        return std::nullopt;
    ++at;
    const std::optional<quint32> length = descriptorLength(esds, &at);
    if (!length || *length == 0 || at + qsizetype(*length) > esds.size())
        return std::nullopt;
    return esds.mid(at, *length);
}

GstCapsPtr soundCaps(const GrowingMovie::Track &track)
{
    if (track.format != "mp4a")
        return {};
    // The decoder setup's atoms follow a sound sample entry of version 0,
    // or 16 bytes later those of version 1.
    std::optional<QByteArray> esds = findAtom(track.entry, 28, track.entry.size(), "esds");
    if (!esds)
        esds = findAtom(track.entry, 44, track.entry.size(), "esds");
    const std::optional<QByteArray> setup = esds ? aacSetup(*esds) : std::nullopt;
    if (!setup)
        return {};
    const auto *bytes = reinterpret_cast<const guint8 *>(setup->constData());
    const guint rate = gst_codec_utils_aac_get_sample_rate(bytes, guint(setup->size()));
    const guint channels = gst_codec_utils_aac_get_channels(bytes, guint(setup->size()));
    if (rate == 0 || channels == 0)
        return {};
    GstBufferPtr data(gst_buffer_new_memdup(setup->constData(), gsize(setup->size())));
    return GstCapsPtr(gst_caps_new_simple(
        "audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING, "raw",
        "codec_data", GST_TYPE_BUFFER, data.get(), "rate", G_TYPE_INT, gint(rate), "channels",
        G_TYPE_INT, gint(channels), nullptr));
}

GstClockTime toTime(qint64 units, quint32 timescale)
{
    if (units < 0 || timescale == 0)
        return GST_CLOCK_TIME_NONE;
    return gst_util_uint64_scale(guint64(units), GST_SECOND, timescale);
}

// One followed recording: a thread that waits for the recording's first
// index, then runs the export with this as its source until the recording
// is finished and every sample is through.
class FollowJob final : public LogoExportFeed, public std::enable_shared_from_this<FollowJob>
{
public:
    FollowJob(const QString &path, const LogoOverlay &overlay)
        : m_path(path), m_overlay(overlay), m_temporary(logoExportTemporaryPath(path)),
          m_movie(path)
    {}

    void start()
    {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
    }

    void finish(LogoRenderer::Completion completion, LogoRenderer::Progress progress)
    {
        std::lock_guard lock(m_mutex);
        if (m_end != End::none)
            return;
        m_end = End::finished;
        m_completion = std::move(completion);
        m_progress = std::move(progress);
        m_changed.notify_all();
    }

    void abandon()
    {
        std::lock_guard lock(m_mutex);
        if (m_end != End::none)
            return;
        m_end = End::abandoned;
        m_changed.notify_all();
    }

    std::vector<Stream> streams() const override
    {
        std::vector<Stream> copies;
        for (const Stream &s : m_streams)
            copies.push_back({s.track, GstCapsPtr::ref(s.caps.get())});
        return copies;
    }

    std::optional<QString> run(const Push &push) override;

    void cancel() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

    double durationSeconds() const override { return m_duration; }

private:
    enum class End { none, finished, abandoned };

    void work();
    std::optional<QString> prepare(LogoExportJob &job);
    End waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_end != End::none; });
        return m_end;
    }
    void complete(const std::optional<QString> &failure)
    {
        LogoRenderer::Completion completion;
        {
            std::lock_guard lock(m_mutex);
            completion = m_completion;
        }
        onMainQueue([completion, failure] {
            if (completion)
                completion(failure);
        });
    }

    const QString m_path;
    const LogoOverlay m_overlay;
    const QString m_temporary;

    // The follow's threads (its own, then the export's reader) one at a time.
    GrowingMovie m_movie;
    GrowingMovie::Samples m_pending;
    std::vector<Stream> m_streams;
    quint32 m_pictureTrack = 0;
    bool m_restGiven = false;
    std::atomic<double> m_duration{0};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    End m_end = End::none;    // under m_mutex
    bool m_cancelled = false; // under m_mutex
    LogoRenderer::Completion m_completion;
    LogoRenderer::Progress m_progress;
};

std::optional<QString> FollowJob::prepare(LogoExportJob &job)
{
    for (const GrowingMovie::Track &track : m_movie.tracks()) {
        if (track.handler == "vide" && m_pictureTrack == 0) {
            if (!track.upright)
                return QStringLiteral("The recording is turned; it is exported after the end.");
            GstCapsPtr caps = pictureCaps(track);
            if (!caps)
                return QStringLiteral("The recording's picture format cannot be followed.");
            m_pictureTrack = track.id;
            m_streams.push_back({track.id, std::move(caps)});
        } else if (track.handler == "soun") {
            GstCapsPtr caps = soundCaps(track);
            if (!caps)
                return QStringLiteral("The recording's sound format cannot be followed.");
            m_streams.push_back({track.id, std::move(caps)});
        }
    }
    const GrowingMovie::Track *picture = m_movie.track(m_pictureTrack);
    if (!picture)
        return QStringLiteral("The recording has no pictures to follow.");
    // The frame duration of the first second's pictures (the last one's may
    // be cut short by the fragment).
    quint32 shortest = 0;
    for (const GrowingMovie::Sample &s : m_pending) {
        if (s.track == m_pictureTrack && s.duration > 0 && &s != &m_pending.back())
            shortest = shortest ? std::min(shortest, s.duration) : s.duration;
    }
    job.source = m_path;
    job.target = m_temporary;
    job.overlay = m_overlay;
    job.orientation = QTransform();
    job.upright = picture->size;
    job.frameDuration =
        shortest && picture->timescale ? double(shortest) / picture->timescale : 1.0 / 30.0;
    job.timecode = QuickTimeMovie::readTimecode(m_path);
    job.feed = this;
    job.niceness = followNiceness;
    job.encoderThreads = followEncoderThreads;
    return std::nullopt;
}

void FollowJob::work()
{
    ensureGstreamer();
    std::optional<QString> why;
    // The first index comes after the first second.
    for (;;) {
        auto appended = m_movie.readAppended();
        if (QString *error = std::get_if<QString>(&appended)) {
            why = *error;
            break;
        }
        if (m_movie.hasIndex()) {
            m_pending = std::move(std::get<GrowingMovie::Samples>(appended));
            break;
        }
        std::unique_lock lock(m_mutex);
        if (m_end != End::none)
            break;
        m_changed.wait_for(lock, pollInterval);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_end == End::abandoned)
            return;
    }
    if (!why && !m_movie.hasIndex())
        why = QStringLiteral("The recording ended before its first second was written.");

    LogoExportJob job;
    if (!why)
        why = prepare(job);
    if (!why) {
        qCInfo(lcLogo) << "Following" << m_path << "to burn its logo in while it is recorded, at"
                       << job.upright;
        const auto reportProgress = [this](double fraction) {
            LogoRenderer::Progress progress;
            {
                std::lock_guard lock(m_mutex);
                progress = m_progress;
            }
            if (progress)
                onMainQueue([progress, fraction] { progress(fraction); });
        };
        why = runLogoExport(job, reportProgress);
        if (!why) {
            // Complete: from here on it is any export's end.
            const std::optional<MediaFileInfo> recording = inspectMediaFile(m_path);
            std::optional<QString> failure =
                recording && recording->firstVideoTrack
                    ? placeLogoExport(m_path, m_temporary, *recording)
                    : QStringLiteral("The original file has no readable video track.");
            if (failure) {
                qCWarning(lcLogo) << "Logo export of" << m_path << "failed:" << *failure;
                QFile::remove(m_temporary);
            } else {
                qCInfo(lcLogo) << "Logo burned into" << m_path << "while it was recorded";
            }
            complete(failure);
            return;
        }
    }
    QFile::remove(m_temporary);
    if (waitForEnd() == End::abandoned) {
        qCInfo(lcLogo) << "Stopped following" << m_path;
        return;
    }
    qCInfo(lcLogo) << "Could not follow" << m_path << "(" << *why
                   << "); its logo is burned in after the end";
    LogoRenderer::Completion completion;
    LogoRenderer::Progress progress;
    {
        std::lock_guard lock(m_mutex);
        completion = m_completion;
        progress = m_progress;
    }
    // apply() calls back on the main thread itself.
    onMainQueue([path = m_path, overlay = m_overlay, completion, progress] {
        LogoRenderer::apply(path, overlay, completion, progress);
    });
}

std::optional<QString> FollowJob::run(const Push &push)
{
    for (;;) {
        for (const GrowingMovie::Sample &s : m_pending) {
            const GrowingMovie::Track *track = m_movie.track(s.track);
            const std::optional<QByteArray> bytes = m_movie.read(s);
            if (!track || !bytes)
                return QStringLiteral("The recording cannot be read.");
            GstBuffer *buffer = gst_buffer_new_memdup(bytes->constData(), gsize(bytes->size()));
            const qint64 decode = qint64(s.decodeTime) - track->editMediaTime;
            GST_BUFFER_DTS(buffer) = toTime(decode, track->timescale);
            GST_BUFFER_PTS(buffer) = toTime(decode + s.compositionOffset, track->timescale);
            GST_BUFFER_DURATION(buffer) = toTime(s.duration, track->timescale);
            if (!s.sync)
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            if (!push(s.track, buffer))
                return QStringLiteral("The export stopped taking the recording.");
        }
        m_pending.clear();
        if (m_restGiven)
            return std::nullopt;
        End end;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled || m_end == End::abandoned)
                return QStringLiteral("The recording gets no logo.");
            end = m_end;
        }
        if (end == End::finished) {
            // The recorder has finished the movie: its final index has the
            // rest.
            auto rest = m_movie.readRest();
            if (QString *error = std::get_if<QString>(&rest))
                return *error;
            m_pending = std::move(std::get<GrowingMovie::Samples>(rest));
            m_restGiven = true;
            const GrowingMovie::Track *picture = m_movie.track(m_pictureTrack);
            m_duration =
                m_movie.secondsGiven(m_pictureTrack) -
                (picture && picture->timescale ? double(picture->editMediaTime) / picture->timescale
                                               : 0.0);
            qCInfo(lcLogo) << "The recording" << m_path << "is finished; following its last"
                           << m_pending.size() << "samples";
            continue;
        }
        auto appended = m_movie.readAppended();
        if (QString *error = std::get_if<QString>(&appended))
            return *error;
        m_pending = std::move(std::get<GrowingMovie::Samples>(appended));
        if (m_pending.empty()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, pollInterval,
                               [this] { return m_cancelled || m_end != End::none; });
        }
    }
}

class FollowHandle final : public LogoRenderer::Follow
{
public:
    explicit FollowHandle(std::shared_ptr<FollowJob> job) : m_job(std::move(job)) {}
    ~FollowHandle() override { m_job->abandon(); }
    void finish(LogoRenderer::Completion completion, LogoRenderer::Progress progress) override
    {
        m_job->finish(std::move(completion), std::move(progress));
    }
    void abandon() override { m_job->abandon(); }

private:
    std::shared_ptr<FollowJob> m_job;
};

} // namespace

std::unique_ptr<LogoRenderer::Follow> LogoRenderer::follow(const QString &path,
                                                           const LogoOverlay &overlay)
{
    if (qEnvironmentVariable("ORVENDEL_LOGO_FOLLOW") == QLatin1String("0") || !overlay.image ||
        overlay.image->isNull())
        return {};
    auto job = std::make_shared<FollowJob>(path, overlay);
    job->start();
    return std::make_unique<FollowHandle>(job);
}

} // namespace orvendel
