// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/encoder_throughput.h"
#include "format/take_format.h"

#include "platform/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <gst/video/video.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace orvendel {

namespace {

// Raised whenever the way of measuring changes, so that figures measured the
// old way are measured again.
constexpr int methodVersion = 1;
// Four pictures are enough because each shifts the blocks by 24 pixels: the next one would shift
// by 96, which is two 48-pixel blocks, so it looks like picture 0 again and the cycle has no jump.
constexpr int poolSize = 4;
// Used both for the picture timestamps and for the caps framerate, which is fps/1.
constexpr int fps = take::frameRateN;
// The measuring threads give way to a take that starts meanwhile; their
// processor time, not the clock, is what counts.
constexpr int measuringNiceness = 10;

// Counts the processor time of the calling thread only, so each measuring thread sees only the
// work done by the encoder it feeds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Uses a monotonic clock whose origin is arbitrary, so only differences between two readings mean
// anything.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pictures that cost what a camera's do: smooth areas, edges that move
// (blocks of 48 pixels, 24 pixels further each picture, so that the pool
// repeats without a jump) and sensor noise of a few levels.
std::vector<GstBufferPtr> makePictures(GstVideoFormat format, QSize size)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, guint(size.width()), guint(size.height()));
    std::vector<GstBufferPtr> pool;
    // A fixed seed, so every measurement encodes exactly the same pictures.
    quint32 noise = 0x9e3779b9u;
    // An xorshift step: a state that is not zero never becomes zero, so the noise never dies out.
    const auto next = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    for (int index = 0; index < poolSize; ++index) {
        // An empty pool means failure, and measureCell gives up on the cell when it gets one.
        GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
        if (!buffer)
            return {};
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_WRITE))
            return {};
        const int shift = index * 24;
        const int width = size.width();
        const int height = size.height();
        auto *luma = static_cast<quint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int lumaStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int y = 0; y < height; ++y) {
            quint8 *row = luma + qsizetype(y) * lumaStride;
            // Brightness rises from 40 at the top towards 160 at the bottom; with a height of
            // 1080, row 540 gets 40 + 60 = 100.
            const int gradient = 40 + y * 120 / height;
            for (int x = 0; x < width; ++x) {
                // A checkerboard of 48-pixel squares whose columns slide by the picture's shift.
                const bool block = (((x + shift) / 48) + (y / 48)) % 2 != 0;
                // A block square is 50 levels brighter, and the noise adds between -4 and +4
                // (next() % 9 gives 0..8).
                const int value = gradient + (block ? 50 : 0) + int(next() % 9) - 4;
                // Kept within 16..235, the limited luma range.
                row[x] = quint8(std::clamp(value, 16, 235));
            }
        }
        // The chroma planes: one interleaved plane for NV12, two separate planes for I420.
        for (guint plane = 1; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
            auto *data = static_cast<quint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
            // Multiplying component width by pixel stride gives the bytes per row, so NV12's
            // interleaved U and V bytes are both written.
            const int bytes = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane) *
                              GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, plane);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
            for (int y = 0; y < rows; ++y) {
                quint8 *row = data + qsizetype(y) * stride;
                for (int x = 0; x < bytes; ++x)
                    row[x] = quint8(128 + ((x / 24 + y / 24 + plane) % 3) * 12 - 12);
            }
        }
        // The frame is unmapped before the buffer goes into the pool, so the writes are finished
        // before any encoder reads them.
        gst_video_frame_unmap(&frame);
        pool.push_back(std::move(buffer));
    }
    return pool;
}

// The result of one encoding thread; measureCell sums these across threads.
struct EncodeRun
{
    bool ok = false;
    // Counts only the timed pictures, without the warm-up.
    int frames = 0;
    double cpuSeconds = 0;
    // Wall-clock times of the first timed picture and of the end, which measureCell uses to find
    // the span shared by all encodes.
    double startedAt = 0;
    double endedAt = 0;
};

// One encoder fed by this thread: it encodes in the call that hands it a
// picture, so this thread's processor time is the encoder's.
EncodeRun runEncode(const EncoderSettings &settings, GstCaps *caps,
                    const std::vector<GstBufferPtr> &pool, const ThroughputPlan &plan,
                    std::latch &ready)
{
    EncodeRun run;
    // Each thread must arrive at the latch exactly once on every path, or the other threads block
    // for good; the flag makes a second call do nothing.
    auto arrive = [&ready, arrived = false]() mutable {
        if (!arrived)
            ready.arrive_and_wait();
        arrived = true;
    };
    // On Linux this raises the niceness of this thread alone, so a take that starts meanwhile gets
    // the processors first.
    setpriority(PRIO_PROCESS, id_t(gettid()), measuringNiceness);

    // The floating reference is sunk, so the smart pointer owns the pipeline.
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("throughput"))));
    GstElementPtr encoder = makeH264Encoder(settings);
    GstElement *rawSink = gst_element_factory_make("fakesink", nullptr);
    // The fakesink throws away the encoded output.
    GstElementPtr sink(rawSink ? GST_ELEMENT(gst_object_ref_sink(rawSink)) : nullptr);
    if (!encoder || !sink) {
        arrive();
        return run;
    }
    // With sync off the sink does not wait for buffer timestamps, and with async off going to
    // PLAYING does not wait for preroll.
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    // The bin takes references of its own.
    gst_bin_add_many(GST_BIN(pipeline.get()), encoder.get(), sink.get(), nullptr);
    // This pad belongs to no element; pushing on it calls straight into the encoder's input on
    // this thread.
    GstPadPtr source(GST_PAD(gst_object_ref_sink(gst_pad_new("feed", GST_PAD_SRC))));
    GstPadPtr encoderInput(gst_element_get_static_pad(encoder.get(), "sink"));
    // The checks short-circuit, so a failed link skips activating the pad.
    const bool linked = gst_element_link(encoder.get(), sink.get()) &&
                        gst_pad_link(source.get(), encoderInput.get()) == GST_PAD_LINK_OK &&
                        gst_pad_set_active(source.get(), TRUE);
    // Stops the feed and takes the pipeline to NULL before its owners release it; it runs on every
    // path after the pipeline is built.
    const auto finish = [&] {
        gst_pad_set_active(source.get(), FALSE);
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    };
    // Failure is reported at the latch before the teardown, so the other threads are not held up
    // while this one finishes.
    if (!linked ||
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        arrive();
        finish();
        return run;
    }
    // Stream-start, caps and segment must reach the encoder in that order before the first buffer;
    // if any push fails, flowing is false, the loop never runs and run.ok stays false.
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    bool flowing = gst_pad_push_event(source.get(), gst_event_new_stream_start("throughput")) &&
                   gst_pad_push_event(source.get(), gst_event_new_caps(caps)) &&
                   gst_pad_push_event(source.get(), gst_event_new_segment(&segment));
    // Every encode starts together, so that they share the processors as
    // the recorders' do.
    arrive();
    // Set when the first timed picture is reached; with zero warm-up frames that is picture 0.
    double cpuStart = 0;
    const double wallStart = wallSeconds();
    const double limit = std::chrono::duration<double>(plan.wallLimit).count();
    const double budget = std::chrono::duration<double>(plan.cpuPerEncode).count();
    for (int index = 0; flowing; ++index) {
        if (index == plan.warmupFrames) {
            cpuStart = threadCpuSeconds();
            run.startedAt = wallSeconds();
        }
        // gst_pad_push takes the reference it is given, so each push gets its own buffer while the
        // pool keeps its own; the pictures cycle 0, 1, 2, 3, 0 and so on.
        GstBuffer *picture = gst_buffer_copy(pool.at(std::size_t(index) % pool.size()).get());
        // The timestamp is index/fps seconds; at 25 fps, picture 50 is stamped at 2 s.
        GST_BUFFER_PTS(picture) = gst_util_uint64_scale(guint64(index), GST_SECOND, fps);
        GST_BUFFER_DURATION(picture) = GST_SECOND / fps;
        flowing = gst_pad_push(source.get(), picture) == GST_FLOW_OK;
        // Warm-up pictures are pushed but never checked for stopping.
        if (!flowing || index < plan.warmupFrames)
            continue;
        // With warmupFrames at 2, picture 2 is the first timed one, so timed is 1.
        const int timed = index - plan.warmupFrames + 1;
        // With the default plan, an encode stops at 60 timed pictures, or after at least 4 once
        // 150 ms of processor time is spent, or 3 s after the first push, warm-up included.
        const bool enough = timed >= plan.maxFrames ||
                            (timed >= plan.minFrames && threadCpuSeconds() - cpuStart >= budget) ||
                            wallSeconds() - wallStart >= limit;
        if (enough) {
            // What the encoder still holds is part of the work.
            flowing = gst_pad_push_event(source.get(), gst_event_new_eos());
            // This is read after the EOS push returns, so the encoder's draining is counted.
            run.cpuSeconds = threadCpuSeconds() - cpuStart;
            run.endedAt = wallSeconds();
            run.frames = timed;
            // The run counts only if the EOS was accepted and some processor time was measured.
            run.ok = flowing && run.cpuSeconds > 0;
            break;
        }
    }
    finish();
    return run;
}

// measureCell uses this so that the settings measured match those of a recorder running beside
// parallel - 1 others.
EncoderSettings measuredSettings(const H264Encoder &encoder, QSize size, const QString &preset,
                                 int parallel, int cores)
{
    // As a recorder sets it up when parallel of them share cores and preset
    // is the one that fits: its threads, its bitrate for that preset.
    return encoderSettings(encoder, preset, encoderThreads(cores, parallel), size, fps);
}

std::optional<EncoderThroughput> measureCell(const H264Encoder &encoder, QSize size,
                                             const QString &preset, const ThroughputPlan &plan,
                                             int parallel, int cores)
{
    // A hardware encoder is fed NV12, a software one I420.
    const GstVideoFormat format = encoder.hardware ? GST_VIDEO_FORMAT_NV12 : GST_VIDEO_FORMAT_I420;
    const std::vector<GstBufferPtr> pool = makePictures(format, size);
    if (pool.empty())
        return std::nullopt;
    // These caps describe exactly the pictures in the pool; every thread shares them and they are
    // freed after the joins.
    GstCapsPtr caps(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format), "width",
        G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), "framerate",
        GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "colorimetry",
        G_TYPE_STRING, "bt709", "interlace-mode", G_TYPE_STRING, "progressive", nullptr));
    const EncoderSettings settings = measuredSettings(encoder, size, preset, parallel, cores);

    // Counts one arrival from each thread, so no encode starts timing until all are set up or have
    // failed.
    std::latch ready(parallel);
    // Each thread writes only its own slot, so no lock is needed; the slots are read only after
    // every thread has joined.
    std::vector<EncodeRun> runs(static_cast<std::size_t>(parallel));
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (int i = 0; i < parallel; ++i) {
        threads.emplace_back(
            [&, i] { runs[std::size_t(i)] = runEncode(settings, caps.get(), pool, plan, ready); });
    }
    for (std::thread &thread : threads)
        thread.join();

    int frames = 0;
    double cpu = 0;
    double first = std::numeric_limits<double>::infinity();
    double last = 0;
    for (const EncodeRun &run : runs) {
        // One failed encode drops the whole cell.
        if (!run.ok)
            return std::nullopt;
        frames += run.frames;
        cpu += run.cpuSeconds;
        first = std::min(first, run.startedAt);
        last = std::max(last, run.endedAt);
    }
    // The wall span runs from the earliest timed start to the latest end, across all threads.
    if (frames <= 0 || !(last > first))
        return std::nullopt;
    EncoderThroughput cell;
    cell.size = size;
    // A hardware cell is stored without a preset, as the plan gave it none.
    cell.preset = encoder.hardware ? QString() : preset;
    // Processor time per picture, averaged over all the encodes: 4 encodes of 60 pictures using 12
    // s in all gives 12 / 240 = 0.05 s.
    cell.cpuSecondsPerFrame = cpu / frames;
    // Throughput of all the encodes together: 240 pictures in a 2 s span gives 120 pictures per
    // second.
    cell.framesPerSecond = frames / (last - first);
    return cell;
}

// Returns the text after the colon of the first "model name" line, or the architecture name if the
// file cannot be read or has no such line.
QString cpuModel()
{
    // A file of the kernel's: its size reads as 0, so it is read whole.
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("model name")) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    return QString::fromUtf8(line.mid(colon + 1)).trimmed();
            }
        }
    }
    return QSysInfo::currentCpuArchitecture();
}

int processors()
{
    // At least 1, so parallel, the latch count and the thread count are never zero.
    return std::max(1, QThread::idealThreadCount());
}

// A stored figure that reads as a measurement: a real size, a preset name of
// letters, positive finite times.
std::optional<EncoderThroughput> cellFromJson(const QJsonObject &object)
{
    // Up to 16 lower-case letters; an empty name is allowed for hardware cells.
    static const QRegularExpression presetName(QStringLiteral("^[a-z]{0,16}$"));
    EncoderThroughput cell;
    // Missing or non-numeric keys read as 0 and fail the checks below.
    cell.size = QSize(object.value(QLatin1String("width")).toInt(),
                      object.value(QLatin1String("height")).toInt());
    cell.preset = object.value(QLatin1String("preset")).toString();
    cell.cpuSecondsPerFrame = object.value(QLatin1String("cpuSecondsPerFrame")).toDouble();
    cell.framesPerSecond = object.value(QLatin1String("framesPerSecond")).toDouble();
    const bool sizeOk = cell.size.width() >= 16 && cell.size.width() <= 16384 &&
                        cell.size.height() >= 16 && cell.size.height() <= 16384;
    const bool timesOk = std::isfinite(cell.cpuSecondsPerFrame) && cell.cpuSecondsPerFrame > 0 &&
                         cell.cpuSecondsPerFrame < 60 && std::isfinite(cell.framesPerSecond) &&
                         cell.framesPerSecond > 0;
    // Only this cell is rejected; loadThroughputCache keeps the others.
    if (!sizeOk || !timesOk || !presetName.match(cell.preset).hasMatch())
        return std::nullopt;
    return cell;
}

// Every failure, including a different method version, returns an empty object, which readers
// treat as no cache; saveThroughputCache then starts a new file.
QJsonObject readCacheFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A measurement is a few hundred bytes; anything far larger is not ours.
    if (file.size() > 1'000'000)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QJsonObject root = document.object();
    // A missing version reads as 0 and is refused the same way.
    if (root.value(QLatin1String("version")).toInt() != methodVersion)
        return {};
    return root;
}

// Two mutexes, so knownMachineThroughput can answer from memory while a measurement holds
// measuring.
struct MachineState
{
    std::mutex measuring; // one measurement at a time
    std::mutex known;
    // Empty until a table has been loaded from the cache or measured.
    std::optional<EncoderThroughputTable> table;
};

MachineState &machine()
{
    // A function-local static is created once, even if the first calls come from several threads.
    static MachineState state;
    return state;
}

} // namespace

EncoderThroughputTable measureEncoderThroughput(const H264Encoder &encoder,
                                                const ThroughputPlan &plan)
{
    ensureGstreamer();
    const int cores = processors();
    // A plan value of 0 or less means one encode per processor.
    const int parallel = plan.parallel > 0 ? plan.parallel : cores;
    EncoderThroughputTable table;
    table.encoder = encoder.factory;
    table.hardware = encoder.hardware;
    table.cores = cores;
    // Also filled for software encoders, but only read for hardware ones.
    QList<QSize> measuredSizes; // a hardware encoder has no presets: once per size
    for (const ThroughputPlan::Cell &planned : plan.cells) {
        // For a hardware encoder the default plan gives at most three cells, one per distinct
        // size, instead of seven.
        if (encoder.hardware && measuredSizes.contains(planned.size))
            continue;
        measuredSizes.append(planned.size);
        const QString preset = encoder.hardware ? QString() : planned.preset;
        // A failed cell is logged and left out, so the table may hold fewer cells than the plan.
        if (auto cell = measureCell(encoder, planned.size, preset, plan, parallel, cores))
            table.cells.append(*cell);
        else
            qCWarning(lcCapture).noquote()
                << "Encoder throughput not measured:" << encoder.factory << preset << planned.size;
    }
    return table;
}

QString throughputCacheKey(const H264Encoder &encoder)
{
    ensureGstreamer();
    // The smart pointer frees the version string that GStreamer returns.
    GCharPtr version(gst_version_string());
    // If any part changes, the key changes with it, so loadThroughputCache finds nothing and
    // machineThroughput measures again.
    return QStringLiteral("cpu=%1;cores=%2;gstreamer=%3;encoder=%4%5")
        .arg(cpuModel())
        .arg(processors())
        .arg(QString::fromUtf8(version.get()), encoder.factory,
             encoder.hardware ? QStringLiteral(" (hardware)") : QString());
}

QString defaultThroughputCachePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("encoder-throughput.json"));
}

std::optional<EncoderThroughputTable> loadThroughputCache(const QString &path, const QString &key)
{
    // Each lookup that misses gives an empty object, so a missing file, machine or key all end
    // here as empty.
    const QJsonObject entry =
        readCacheFile(path).value(QLatin1String("machines")).toObject().value(key).toObject();
    if (entry.isEmpty())
        return std::nullopt;
    EncoderThroughputTable table;
    table.encoder = entry.value(QLatin1String("encoder")).toString();
    table.hardware = entry.value(QLatin1String("hardware")).toBool();
    table.cores = entry.value(QLatin1String("cores")).toInt();
    // Rejects a table with an impossible core count or no encoder name.
    if (table.cores < 1 || table.cores > 4096 || table.encoder.isEmpty())
        return std::nullopt;
    const QJsonArray cells = entry.value(QLatin1String("cells")).toArray();
    for (const auto &value : cells) {
        if (auto cell = cellFromJson(value.toObject()))
            table.cells.append(*cell);
    }
    // The table is refused only if no cell survived the checks.
    if (table.cells.isEmpty())
        return std::nullopt;
    return table;
}

bool saveThroughputCache(const QString &path, const QString &key,
                         const EncoderThroughputTable &table)
{
    // Reads, changes and writes the file, so the entries stored under other keys are kept.
    QJsonObject root = readCacheFile(path);
    QJsonObject machines = root.value(QLatin1String("machines")).toObject();
    QJsonArray cells;
    for (const EncoderThroughput &cell : table.cells) {
        cells.append(QJsonObject{{QStringLiteral("width"), cell.size.width()},
                                 {QStringLiteral("height"), cell.size.height()},
                                 {QStringLiteral("preset"), cell.preset},
                                 {QStringLiteral("cpuSecondsPerFrame"), cell.cpuSecondsPerFrame},
                                 {QStringLiteral("framesPerSecond"), cell.framesPerSecond}});
    }
    machines.insert(key, QJsonObject{{QStringLiteral("encoder"), table.encoder},
                                     {QStringLiteral("hardware"), table.hardware},
                                     {QStringLiteral("cores"), table.cores},
                                     {QStringLiteral("measured"),
                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                     {QStringLiteral("cells"), cells}});
    // The current method version is stamped on every save.
    root.insert(QStringLiteral("version"), methodVersion);
    root.insert(QStringLiteral("machines"), machines);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson());
    return file.commit();
}

std::optional<EncoderThroughputTable> knownMachineThroughput()
{
    // The lock is released while the file is read, so file reading never holds up other callers.
    MachineState &state = machine();
    {
        std::lock_guard lock(state.known);
        if (state.table)
            return state.table;
    }
    std::optional<EncoderThroughputTable> cached =
        loadThroughputCache(defaultThroughputCachePath(), throughputCacheKey(h264Encoder()));
    std::lock_guard lock(state.known);
    // If another thread stored a table in the meantime, that one is kept.
    if (cached && !state.table)
        state.table = cached;
    return state.table;
}

EncoderThroughputTable machineThroughput()
{
    MachineState &state = machine();
    // Held for the whole call: callers who arrive during a measurement wait, then find its table
    // through knownMachineThroughput, which takes the other mutex.
    std::lock_guard measuring(state.measuring);
    if (std::optional<EncoderThroughputTable> known = knownMachineThroughput())
        return *known;
    const H264Encoder encoder = h264Encoder();
    const auto started = std::chrono::steady_clock::now();
    EncoderThroughputTable table = measureEncoderThroughput(encoder);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    qCInfo(lcCapture).noquote() << "Encoder throughput of" << encoder.factory << "measured in"
                                << took.count() << "ms:" << table.cells.size() << "figures";
    // An empty table is neither cached nor kept in memory, so the next call measures again.
    if (table.isEmpty())
        return table;
    const QString path = defaultThroughputCachePath();
    // A failed save is only logged; the table is still kept in memory below.
    if (!saveThroughputCache(path, throughputCacheKey(encoder), table))
        qCWarning(lcCapture).noquote() << "Encoder throughput not cached in" << path;
    std::lock_guard lock(state.known);
    state.table = table;
    return table;
}

} // namespace orvendel
