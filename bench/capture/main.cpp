// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Four test cameras (each with the test tone) and the X11 screen, recorded
// at 720p for a number of seconds with previews and meters running, against
// bare gst-launch-1.0 pipelines doing the same captures and encodes with the
// same encoder settings, measured in the same run.
//
//   bench_capture [seconds]     (default 30; needs an X display, e.g. :99)
//   bench_capture --wayland [seconds]     (default 20)
//   bench_capture --wayland-still [seconds]   (default 20)
//   bench_capture --mjpeg [seconds]       (default 10; see mjpeg_decoders.cpp)
//
// The Wayland mode records the screen perspective alone, from the desktop
// portal (the tests' stand-in) and a real PipeWire daemon with a moving
// 1920 x 1080 pattern, in a private session it starts itself (the test
// session script), against a bare gst-launch-1.0 pipewiresrc pipeline with
// the same scaling, frame rate and encode, in the same run.
//
// The still mode records that screen twice, each time for the given
// seconds: moving, then standing still as a desktop does (the compositor
// sends a new picture every three seconds, and PipeWire's source repeats
// the last one in between), and prints the CPU of the still screen against
// the moving one.
//
// Prints, per file, the frames written against 30 x its duration, how
// many pictures the sources failed to deliver in time and the file's size
// beyond its packets (its index); the spread of the
// files' start timecodes; the peak memory; and the ratio of our CPU time to
// the reference's over the same recording time.
#include "mjpeg_decoders.h"

#include "capacity/encoder_choice.h"
#include "capture/camera_recorder.h"
#include "capture/gst_capture_session.h"
#include "capture/gst_media_platform.h"
#include "capture/preview_feed.h"
#include "devices/test_sources.h"
#include "devices/wayland_outputs.h"
#include "devices/x11_displays.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using namespace orvendel;

namespace {

constexpr int fps = 30;
const QSize pictureSize(1280, 720);

// The settings the studio gives each file of a take of views views at 720p
// before anything is measured; the reference pipelines encode with them too.
EncoderSettings takeEncoder(int views)
{
    const QList<CapacityView> files(views, CapacityView{QStringLiteral("720p"), pictureSize, fps});
    return chooseEncoderSettings(h264Encoder(), files, std::nullopt,
                                 std::max(1, QThread::idealThreadCount()))
        .first();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Waits in an event loop, as the application does: no polling of our own
// that would count as the recorder's CPU.
void sleepWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user + system) used so far by process pid, or by this process.
double cpuSeconds(pid_t pid = 0)
{
    if (pid == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which is in parentheses).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Whether ffmpeg reads the whole file without a single error.
bool readsToTheEnd(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    ffmpeg.waitForFinished(300000);
    return ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().trimmed().isEmpty();
}

int packets(const QString &path)
{
    return run(QStringLiteral("ffprobe"),
               {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                "stream=nb_read_packets", "-of", "csv=p=0", path})
        .toInt();
}

double duration(const QString &path)
{
    return run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=duration", "-of", "csv=p=0", path})
        .toDouble();
}

// The file's size beyond its pictures, sound and timecode: the index and
// any room reserved for it.
qint64 overheadBytes(const QString &path)
{
    qint64 payload = 0;
    const QStringList sizes =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", path})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &size : sizes)
        payload += size.trimmed().toLongLong();
    return QFileInfo(path).size() - payload;
}

QString timecode(const QString &path)
{
    return run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream_tags=timecode", "-of", "csv=p=0", path});
}

// hh:mm:ss:ff (or ;ff) as a frame number.
std::optional<qint64> timecodeFrames(const QString &text)
{
    const QStringList parts = QString(text).replace(';', ':').split(':');
    if (parts.size() != 4)
        return std::nullopt;
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) *
               fps +
           parts[3].toLongLong();
}

// Pictures videorate had to repeat (the source was late) and drop.
std::pair<quint64, quint64> rateCorrections(CameraRecorder &recorder)
{
    auto *session = dynamic_cast<GstCaptureSession *>(recorder.session());
    if (!session)
        return {0, 0};
    GstHandle<GstElement> rate(gst_bin_get_by_name(GST_BIN(session->pipeline()), "picture-rate"));
    if (!rate)
        return {0, 0};
    guint64 duplicated = 0, dropped = 0;
    g_object_get(rate.get(), "duplicate", &duplicated, "drop", &dropped, nullptr);
    return {duplicated, dropped};
}

// The test cameras' own pictures (as in test_sources.cpp), for the reference.
const char *const cameraPatterns[] = {
    "pattern=smpte horizontal-speed=4",
    "pattern=ball motion=wavy animation-mode=running-time",
    "pattern=checkers-8 horizontal-speed=3",
    "pattern=bar foreground-color=0xffa3101a horizontal-speed=6",
};

// The muxer as the recorder sets it up: a fragmented file while recording
// (one-second fragments), finalised into a regular movie at the end.
QString referenceMuxer()
{
    return QStringLiteral("qtmux fragment-duration=1000 fragment-mode=first-moov-then-finalise");
}

QString referencePipeline(const QString &folder, const QString &encoder, const X11Display &screen)
{
    const QString mux = referenceMuxer();
    QString text;
    for (int i = 0; i < 4; ++i) {
        text += QStringLiteral(
                    "videotestsrc is-live=true %1 ! timeoverlay halignment=left valignment=bottom "
                    "font-desc=\"Sans 24\" text=\"Test Camera %2\" ! video/x-raw,format=I420,"
                    "width=1280,height=720,framerate=30/1 ! queue max-size-buffers=0 "
                    "max-size-bytes=0 max-size-time=2000000000 ! x264enc %3 ! h264parse ! %4 "
                    "name=m%2 ! filesink location=%5/ref-camera-%2.mov "
                    "audiotestsrc is-live=true wave=sine freq=440 volume=0.25 ! audio/x-raw,"
                    "rate=48000,channels=2 ! audioconvert ! audio/x-raw,format=F32LE ! queue ! "
                    "avenc_aac ! aacparse ! m%2. ")
                    .arg(QLatin1String(cameraPatterns[i]))
                    .arg(i + 1)
                    .arg(encoder, mux, folder);
    }
    const QRect r = screen.geometry;
    text += QStringLiteral("ximagesrc display-name=%1 startx=%2 starty=%3 endx=%4 endy=%5 "
                           "use-damage=false show-pointer=true ! video/x-raw,framerate=30/1 ! "
                           "videoconvertscale ! video/x-raw,format=I420,width=1280,height=720 ! "
                           "queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! "
                           "x264enc %6 ! h264parse ! %7 ! filesink location=%8/ref-screen.mov")
                .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")))
                .arg(r.x())
                .arg(r.y())
                .arg(r.x() + r.width() - 1)
                .arg(r.y() + r.height() - 1)
                .arg(encoder, mux, folder);
    return text;
}

// CPU seconds the reference used over its whole run of seconds (start-up
// included: a few tenths of a second, in the reference's favour).
double measureReference(const QString &folder, const QString &encoder, const X11Display &screen,
                        int seconds)
{
    QProcess launch;
    launch.setProgram(QStringLiteral("gst-launch-1.0"));
    launch.setArguments(QProcess::splitCommand(QStringLiteral("gst-launch-1.0 -q -e ") +
                                               referencePipeline(folder, encoder, screen))
                            .mid(1));
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch.start();
    if (!launch.waitForStarted())
        return 0;
    const pid_t pid = pid_t(launch.processId());
    sleepWithEvents(seconds * 1000);
    const double used = cpuSeconds(pid);
    ::kill(pid, SIGINT); // -e: end-of-stream, files completed
    launch.waitForFinished(60000);
    return used;
}

// CPU seconds of each thread of process pid (or of this one), by thread name.
QMap<QString, double> threadCpu(pid_t pid = 0)
{
    QMap<QString, double> byName;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const QString process =
        pid ? QStringLiteral("/proc/%1").arg(pid) : QStringLiteral("/proc/self");
    for (const QString &task :
         QDir(process + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("%1/task/%2/stat").arg(process, task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        QString name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
        // Numbered names (queue3:src, videotestsrc1:src) count as one kind.
        name.remove(QRegularExpression(QStringLiteral("[0-9]+")));
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        byName[name] += (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    return byName;
}

// Prints the CPU of each kind of thread between two threadCpu() readings.
void printThreadKinds(const char *title, const QMap<QString, double> &before,
                      const QMap<QString, double> &after)
{
    std::printf("\n%s (threads that ended are not listed):\n", title);
    QList<QPair<double, QString>> kinds;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        kinds.append({it.value() - before.value(it.key()), it.key()});
    std::sort(kinds.begin(), kinds.end(), std::greater<>());
    for (const auto &kind : kinds) {
        if (kind.first >= 0.05)
            std::printf("  %-24s %6.2f s\n", qPrintable(kind.second), kind.first);
    }
}

int framesIn(const QStringList &paths)
{
    int total = 0;
    for (const QString &path : paths)
        total += packets(path);
    return total;
}

// ---- Wayland mode --------------------------------------------------------------

QString benchHelper(const char *name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/") +
           QString::fromLatin1(name);
}

// Runs this program again inside the private media session.
int reexecInSession(int argc, char **argv)
{
    char rundir[] = "/tmp/orvendel-bench-XXXXXX";
    if (!mkdtemp(rundir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const QByteArray script = QByteArrayLiteral(ORVENDEL_SOURCE_RESOURCES) +
                              "/../tests/integration/wayland/pipewire_session.sh";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = 0;
    const QByteArray producer =
        (QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + "/../tests/pattern_producer")
            .toLocal8Bit();
    std::vector<char *> args{const_cast<char *>(script.constData()), rundir,
                             const_cast<char *>(producer.constData()), const_cast<char *>("--"),
                             self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv("ORVENDEL_TEST_PATTERN_SIZE", "1920 1080", 1);
    execv(args[0], args.data());
    std::perror("execv pipewire_session.sh");
    return 1;
}

// The reference, started and left running: it is measured over the same
// window as ours, side by side, so that whatever else the machine does
// weighs on both alike.
std::unique_ptr<QProcess> startWaylandReference(const QString &folder, const QString &encoder)
{
    const QString node = qEnvironmentVariable("ORVENDEL_TEST_PIPEWIRE_NODE");
    const QString mux = referenceMuxer();
    const QString text =
        QStringLiteral(
            "gst-launch-1.0 -q -e pipewiresrc path=%1 stream-properties=props,media.type=Video "
            "keepalive-time=20 do-timestamp=true ! videoconvertscale ! video/x-raw,format=I420,"
            "width=1280,height=720,pixel-aspect-ratio=1/1 ! videorate skip-to-first=true ! "
            "video/x-raw,framerate=30/1 ! queue max-size-buffers=0 max-size-bytes=0 "
            "max-size-time=2000000000 ! x264enc %2 ! h264parse ! %3 ! filesink "
            "location=%4/ref-screen.mov")
            .arg(node, encoder, mux, folder);
    auto launch = std::make_unique<QProcess>();
    launch->setProgram(QStringLiteral("gst-launch-1.0"));
    launch->setArguments(QProcess::splitCommand(text).mid(1));
    launch->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch->start();
    if (!launch->waitForStarted())
        return nullptr;
    return launch;
}

// The compositor's first output recorded through the portal stand-in, which
// gives the recording a pattern node of its own: moving, or still with a
// new picture every stillMs.
struct ScreenTake
{
    QString path;
    double cpu = 0;         // ours, over the recording's seconds
    quint64 duplicated = 0; // pictures the constant rate repeated
    QString conversions;    // what the screen source logged of its pictures
};

// The screen source's count, caught from our log (on the thread that takes
// the pipeline down).
std::mutex s_screenSourceLogMutex;
QString s_screenSourceLog;
QtMessageHandler s_previousHandler = nullptr;

void catchScreenCounts(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("The screen sent"))) {
        std::lock_guard lock(s_screenSourceLogMutex);
        s_screenSourceLog = text;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

std::optional<ScreenTake> recordScreen(const QString &folder, const QString &name, int seconds,
                                       int stillMs)
{
    QProcess portal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (stillMs > 0)
        env.insert(QStringLiteral("ORVENDEL_TEST_PATTERN_STILL_MS"), QString::number(stillMs));
    portal.setProcessEnvironment(env);
    portal.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVENDEL_SOURCE_RESOURCES
                                 "/../tests/integration/wayland/portal_standin.py"),
                  QStringLiteral("--producer"), benchHelper("pattern_producer"),
                  QStringLiteral("--monitor"), QStringLiteral("1920x1080+0+0"),
                  QStringLiteral("--journal"), folder + QLatin1Char('/') + name + ".log"});
    if (!portal.waitForStarted() || !portal.waitForReadyRead(10000)) {
        std::fprintf(stderr, "The portal stand-in did not start.\n");
        return std::nullopt;
    }
    const auto endPortal = qScopeGuard([&portal] {
        portal.terminate();
        portal.waitForFinished(3000);
    });

    GstMediaPlatform platform(GstMediaPlatform::Options{});
    const QList<WaylandOutput> outputs = waylandOutputs();
    if (outputs.isEmpty()) {
        std::fprintf(stderr, "The test compositor lists no output.\n");
        return std::nullopt;
    }
    auto recorder = std::make_shared<CameraRecorder>(0, &platform);
    bool done = false;
    QObject::connect(recorder.get(), &Recorder::eventReported, recorder.get(),
                     [&done](int, const RecorderEvent &event) {
                         if (event.done)
                             done = true;
                         if (event.kind == RecorderEvent::Kind::sourceError ||
                             event.kind == RecorderEvent::Kind::failed)
                             std::fprintf(stderr, "screen: %s\n", qPrintable(event.text));
                     });
    std::optional<std::optional<QString>> answer;
    recorder->prepare(nullptr, outputs.first().displayID, nullptr, RecordingResolution::hd720,
                      [&answer](std::optional<QString> error) { answer = error; });
    if (!waitFor([&] { return answer.has_value(); }, 60000) || *answer) {
        std::fprintf(stderr, "The screen did not open: %s\n",
                     answer && *answer ? qPrintable(**answer) : "no answer");
        return std::nullopt;
    }
    sleepWithEvents(2000); // the pipeline settles
    ScreenTake take;
    take.path = folder + QLatin1Char('/') + name + ".mov";
    const double cpuBefore = cpuSeconds();
    const quint64 duplicatedBefore = rateCorrections(*recorder).first;
    recorder->record(take.path, takeEncoder(1));
    sleepWithEvents(seconds * 1000);
    take.cpu = cpuSeconds() - cpuBefore;
    take.duplicated = rateCorrections(*recorder).first - duplicatedBefore;
    recorder->stop();
    waitFor([&] { return done; }, 60000);
    bool closed = false;
    recorder->close([&closed] { closed = true; });
    waitFor([&] { return closed; }, 30000);
    recorder.reset();
    std::lock_guard lock(s_screenSourceLogMutex);
    take.conversions = std::exchange(s_screenSourceLog, QString());
    return take;
}

int runWaylandStill(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("ORVENDEL_TEST_PIPEWIRE") &&
        qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP"))
        return reexecInSession(argc, argv);
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP")) {
        std::fprintf(stderr, "No media session: %s\n",
                     qPrintable(qEnvironmentVariable("ORVENDEL_TEST_SESSION_SKIP")));
        return 1;
    }
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    // The screen source's counts are logged at info level.
    QLoggingCategory::setFilterRules(QStringLiteral("orvendel.capture.info=true"));
    s_previousHandler = qInstallMessageHandler(catchScreenCounts);

    const QString socket = QStringLiteral("orvendel-bench-wayland");
    QProcess compositor;
    compositor.start(benchHelper("fake_outputs_compositor"),
                     {socket, QStringLiteral("HDMI-A-1:1920x1080+0+0")});
    if (!compositor.waitForStarted() || !compositor.waitForReadyRead(5000)) {
        std::fprintf(stderr, "The test compositor did not start.\n");
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("DISPLAY");
    QTemporaryDir folder;
    // The application's stored screen tokens stay in the run's folder.
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    std::printf("bench_capture --wayland-still: %d s each, the screen (1920 x 1080 pattern "
                "through the portal and PipeWire) at 720p, moving, then still (a new picture "
                "every 3 s)\n",
                seconds);
    std::fflush(stdout);

    const std::optional<ScreenTake> moving = recordScreen(folder.path(), "moving", seconds, 0);
    const std::optional<ScreenTake> still = recordScreen(folder.path(), "still", seconds, 3000);
    compositor.terminate();
    compositor.waitForFinished(3000);
    if (!moving || !still)
        return 1;

    std::printf("\n%-12s %8s %9s %9s %6s %8s %10s\n", "file", "frames", "expected", "duration",
                "reads", "CPU", "repeated");
    for (const ScreenTake *take : {&*moving, &*still}) {
        const double d = duration(take->path);
        std::printf("%-12s %8d %9d %8.2fs %6s %7.2fs %10llu\n",
                    qPrintable(QFileInfo(take->path).fileName()), packets(take->path),
                    int(std::lround(d * fps)), d, readsToTheEnd(take->path) ? "yes" : "NO",
                    take->cpu, static_cast<unsigned long long>(take->duplicated));
        if (!take->conversions.isEmpty())
            std::printf("  %s\n", qPrintable(take->conversions));
    }
    if (moving->cpu > 0)
        std::printf("CPU ratio still / moving: %.3f (target < 0.5)\n", still->cpu / moving->cpu);
    return 0;
}

int runWayland(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("ORVENDEL_TEST_PIPEWIRE") &&
        qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP"))
        return reexecInSession(argc, argv);
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP")) {
        std::fprintf(stderr, "No media session: %s\n",
                     qPrintable(qEnvironmentVariable("ORVENDEL_TEST_SESSION_SKIP")));
        return 1;
    }
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    // A compositor with one 1920 x 1080 output, and the portal's stand-in
    // that shares the session's pattern node as that output.
    const QString socket = QStringLiteral("orvendel-bench-wayland");
    QProcess compositor;
    compositor.start(benchHelper("fake_outputs_compositor"),
                     {socket, QStringLiteral("HDMI-A-1:1920x1080+0+0")});
    if (!compositor.waitForStarted() || !compositor.waitForReadyRead(5000)) {
        std::fprintf(stderr, "The test compositor did not start.\n");
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("DISPLAY");
    QTemporaryDir folder;
    QProcess portal;
    portal.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVENDEL_SOURCE_RESOURCES
                                 "/../tests/integration/wayland/portal_standin.py"),
                  QStringLiteral("--monitor"), QStringLiteral("1920x1080+0+0"),
                  QStringLiteral("--journal"), folder.filePath(QStringLiteral("portal.log"))});
    if (!portal.waitForStarted() || !portal.waitForReadyRead(10000)) {
        std::fprintf(stderr, "The portal stand-in did not start.\n");
        return 1;
    }

    const EncoderSettings settings = takeEncoder(1);
    const QString encoderProperties = encoderLaunchProperties(settings);
    std::printf("bench_capture --wayland: %d s, the screen (1920 x 1080 pattern through the "
                "portal and PipeWire) at 720p\nencoder: %s %s\n",
                seconds, qPrintable(settings.factory), qPrintable(encoderProperties));
    std::fflush(stdout);

    const std::unique_ptr<QProcess> reference =
        startWaylandReference(folder.path(), encoderProperties);
    if (!reference) {
        std::fprintf(stderr, "gst-launch-1.0 did not start.\n");
        return 1;
    }
    const pid_t referencePid = pid_t(reference->processId());

    GstMediaPlatform platform(GstMediaPlatform::Options{});
    const QList<WaylandOutput> outputs = waylandOutputs();
    if (outputs.isEmpty()) {
        std::fprintf(stderr, "The test compositor lists no output.\n");
        return 1;
    }
    auto recorder = std::make_shared<CameraRecorder>(0, &platform);
    bool done = false;
    QObject::connect(recorder.get(), &Recorder::eventReported, recorder.get(),
                     [&done](int, const RecorderEvent &event) {
                         if (event.done)
                             done = true;
                         if (event.kind == RecorderEvent::Kind::sourceError ||
                             event.kind == RecorderEvent::Kind::failed)
                             std::fprintf(stderr, "screen: %s\n", qPrintable(event.text));
                     });
    std::optional<std::optional<QString>> answer;
    recorder->prepare(nullptr, outputs.first().displayID, nullptr, RecordingResolution::hd720,
                      [&answer](std::optional<QString> error) { answer = error; });
    if (!waitFor([&] { return answer.has_value(); }, 60000) || *answer) {
        std::fprintf(stderr, "The screen did not open: %s\n",
                     answer && *answer ? qPrintable(**answer) : "no answer");
        return 1;
    }
    sleepWithEvents(2000); // both pipelines settle
    const QString path = folder.filePath(QStringLiteral("screen.mov"));
    const double cpuBefore = cpuSeconds();
    const QMap<QString, double> threadsBefore = threadCpu();
    const double referenceBefore = cpuSeconds(referencePid);
    const QMap<QString, double> referenceThreadsBefore = threadCpu(referencePid);
    recorder->record(path, settings);
    sleepWithEvents(seconds * 1000);
    const double ourCpu = cpuSeconds() - cpuBefore;
    const QMap<QString, double> threadsAfter = threadCpu();
    const double referenceCpu = cpuSeconds(referencePid) - referenceBefore;
    const QMap<QString, double> referenceThreadsAfter = threadCpu(referencePid);
    ::kill(referencePid, SIGINT); // -e: end-of-stream, file completed
    recorder->stop();
    waitFor([&] { return done; }, 60000);
    // Ending the file: the last fragment, then the movie rewritten with one
    // index; the reference's own ending is not measured either.
    const double endingCpu = cpuSeconds() - cpuBefore - ourCpu;
    bool closed = false;
    recorder->close([&closed] { closed = true; });
    waitFor([&] { return closed; }, 30000);
    reference->waitForFinished(60000);

    const QString referencePath = folder.filePath(QStringLiteral("ref-screen.mov"));
    std::printf("\n%-16s %8s %9s %9s %6s\n", "file", "frames", "expected", "duration", "reads");
    for (const QString &file : {path, referencePath}) {
        const double d = duration(file);
        std::printf("%-16s %8d %9d %8.2fs %6s\n", qPrintable(QFileInfo(file).fileName()),
                    packets(file), int(std::lround(d * fps)), d,
                    readsToTheEnd(file) ? "yes" : "NO");
    }
    const int ourFrames = packets(path);
    const int referenceFrames = packets(referencePath);
    std::printf("CPU over the same %d s, both running side by side: ours %.2f s, reference "
                "gst-launch-1.0 %.2f s (ending our file took %.2f s more)\n",
                seconds, ourCpu, referenceCpu, endingCpu);
    if (ourFrames > 0 && referenceFrames > 0 && referenceCpu > 0)
        std::printf("CPU ratio per second of recording: %.3f (target <= 1.05)\n",
                    ourCpu / referenceCpu);
    printThreadKinds("our CPU by thread kind", threadsBefore, threadsAfter);
    printThreadKinds("the reference's CPU by thread kind", referenceThreadsBefore,
                     referenceThreadsAfter);
    portal.terminate();
    portal.waitForFinished(3000);
    compositor.terminate();
    compositor.waitForFinished(3000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--wayland") == 0)
        return runWayland(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--wayland-still") == 0)
        return runWaylandStill(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--mjpeg") == 0)
        return runMjpegDecoders(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", ":99");
    const auto displays = x11Displays();
    if (displays.isEmpty()) {
        std::fprintf(stderr, "No X11 display to capture (set DISPLAY).\n");
        return 1;
    }
    QTemporaryDir folder;
    const int cores = std::max(1, QThread::idealThreadCount());
    const EncoderSettings settings = takeEncoder(5);
    const QString encoderProperties = encoderLaunchProperties(settings);
    std::printf("bench_capture: %d s, 4 test cameras with the tone + the screen at 720p, %d "
                "cores\nencoder: %s %s\n",
                seconds, cores, qPrintable(settings.factory), qPrintable(encoderProperties));
    std::fflush(stdout);

    // Reference first, on its own.
    const double referenceCpu =
        measureReference(folder.path(), encoderProperties, displays.first(), seconds);

    // Ours.
    GstMediaPlatform platform(GstMediaPlatform::Options{.testSources = true});
    struct Perspective
    {
        std::shared_ptr<CameraRecorder> recorder;
        QString path;
        bool recording = false;
        bool done = false;
        std::pair<quint64, quint64> ratesAtStart;
    };
    std::vector<Perspective> perspectives(5);
    const auto open = [&](int i) {
        Perspective &p = perspectives[size_t(i)];
        p.recorder = std::make_shared<CameraRecorder>(i, &platform);
        p.path = QDir(folder.path())
                     .filePath(i < 4 ? QStringLiteral("camera-%1.mov").arg(i + 1)
                                     : QStringLiteral("screen.mov"));
        QObject::connect(p.recorder.get(), &Recorder::eventReported, p.recorder.get(),
                         [&p](int, const RecorderEvent &event) {
                             if (event.kind == RecorderEvent::Kind::recording)
                                 p.recording = true;
                             if (event.done)
                                 p.done = true;
                             if (event.kind == RecorderEvent::Kind::sourceError ||
                                 event.kind == RecorderEvent::Kind::failed)
                                 std::fprintf(stderr, "%s: %s\n", qPrintable(p.path),
                                              qPrintable(event.text));
                         });
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        p.recorder->prepare(i < 4 ? testCameras().at(i) : nullptr,
                            i < 4 ? std::nullopt
                                  : std::optional<quint32>(displays.first().displayID),
                            i < 4 ? testMicrophones().at(0) : nullptr, RecordingResolution::hd720,
                            [answer](std::optional<QString> error) { *answer = error; });
        return answer;
    };
    // The screen first, while the display server has nothing else to do:
    // on a shared machine a busy X server answers the display queries late.
    std::vector<std::shared_ptr<std::optional<std::optional<QString>>>> answers(5);
    answers[4] = open(4);
    waitFor([&] { return answers[4]->has_value(); }, 60000);
    for (int i = 0; i < 4; ++i)
        answers[size_t(i)] = open(i);
    for (int i : {4, 0, 1, 2, 3}) {
        // A display server too busy to answer in time fails the screen now
        // and then on a shared machine: a few more tries.
        for (int attempt = 1;; ++attempt) {
            if (!waitFor([&] { return answers[size_t(i)]->has_value(); }, 60000))
                return 1;
            const std::optional<QString> error = **answers[size_t(i)];
            if (!error)
                break;
            std::fprintf(stderr, "prepare of %d failed: %s\n", i, qPrintable(*error));
            if (i < 4 || attempt == 5)
                return 1;
            bool closed = false;
            perspectives[size_t(i)].recorder->close([&closed] { closed = true; });
            waitFor([&] { return closed; }, 30000);
            answers[size_t(i)] = open(i);
        }
    }
    // A view per perspective, as the window's cards show them: each new
    // preview picture converted at a card's size as it comes.
    class ConvertingSink : public PreviewSink
    {
    public:
        explicit ConvertingSink(std::atomic<int> *shown) : m_shown(shown) {}
        void present(std::shared_ptr<const PreviewPicture> picture) override
        {
            if (!picture->image(QSize(320, 180)).isNull())
                ++*m_shown;
        }

    private:
        std::atomic<int> *m_shown;
    };
    std::atomic<int> previewsShown{0};
    QObject previewHost;
    for (Perspective &p : perspectives)
        p.recorder->persistentPreview()->setHost(&previewHost,
                                                 std::make_shared<ConvertingSink>(&previewsShown));
    sleepWithEvents(2000); // previews and meters settle before the take
    const int previewsBefore = previewsShown;
    for (Perspective &p : perspectives)
        p.ratesAtStart = rateCorrections(*p.recorder);
    const double cpuBefore = cpuSeconds();
    const QMap<QString, double> threadsBefore = threadCpu();
    for (Perspective &p : perspectives)
        p.recorder->record(p.path, settings);
    sleepWithEvents(seconds * 1000);
    std::vector<std::pair<quint64, quint64>> rates;
    for (Perspective &p : perspectives) {
        const auto now = rateCorrections(*p.recorder);
        rates.push_back({now.first - p.ratesAtStart.first, now.second - p.ratesAtStart.second});
        p.recorder->stop();
    }
    // Until every file is complete: encoders that fell behind catch up here.
    waitFor(
        [&] {
            for (const Perspective &p : perspectives)
                if (!p.done)
                    return false;
            return true;
        },
        60000);
    const double ourCpu = cpuSeconds() - cpuBefore;
    const int previewsDuringTake = previewsShown - previewsBefore;
    const QMap<QString, double> threadsAfter = threadCpu();
    int closed = 0;
    for (Perspective &p : perspectives)
        p.recorder->close([&closed] { ++closed; });
    waitFor([&] { return closed == 5; }, 60000);

    std::printf("\n%-14s %8s %9s %11s %9s %6s %9s  %s\n", "file", "frames", "expected",
                "source late", "duration", "reads", "overhead", "start timecode");
    qint64 largestOverhead = 0;
    std::optional<qint64> earliest, latest;
    int missingTotal = 0;
    int unreadable = 0;
    for (size_t i = 0; i < perspectives.size(); ++i) {
        const QString &path = perspectives[i].path;
        const int frames = packets(path);
        const double d = duration(path);
        const int expected = int(std::lround(d * fps));
        missingTotal += std::max(0, expected - frames);
        const QString tc = timecode(path);
        if (const auto f = timecodeFrames(tc)) {
            earliest = earliest ? std::min(*earliest, *f) : *f;
            latest = latest ? std::max(*latest, *f) : *f;
        }
        const bool reads = readsToTheEnd(path);
        unreadable += !reads;
        const qint64 overhead = overheadBytes(path);
        largestOverhead = std::max(largestOverhead, overhead);
        std::printf("%-14s %8d %9d %11llu %8.2fs %6s %7.2fMB  %s\n",
                    qPrintable(QFileInfo(path).fileName()), frames, expected,
                    static_cast<unsigned long long>(rates[i].first), d, reads ? "yes" : "NO",
                    overhead / 1e6, qPrintable(tc));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nframes missing: %d (target 0); pictures repeated because a source was late are "
                "counted under \"source late\"\n",
                missingTotal);
    std::printf("files ffmpeg does not read to the end without an error: %d\n", unreadable);
    std::printf("largest file size beyond its packets: %.2f MB (target <= 1 MB)\n",
                largestOverhead / 1e6);
    if (earliest && latest)
        std::printf("start timecode spread: %lld frame(s) (target <= 1)\n",
                    static_cast<long long>(*latest - *earliest));
    else
        std::printf("start timecode spread: unknown (no timecodes)\n");
    std::printf("peak memory (RSS): %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("previews shown during the take: %d (%.1f per perspective per second)\n",
                previewsDuringTake, previewsDuringTake / 5.0 / seconds);
    QStringList ours, reference;
    for (const Perspective &p : perspectives)
        ours << p.path;
    for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("ref-*.mov")}))
        reference << QDir(folder.path()).filePath(name);
    const int ourFrames = framesIn(ours);
    const int referenceFrames = framesIn(reference);
    std::printf("CPU: ours %.2f s for %d frames, reference gst-launch-1.0 %.2f s for %d frames\n",
                ourCpu, ourFrames, referenceCpu, referenceFrames);
    if (ourFrames > 0 && referenceFrames > 0 && referenceCpu > 0)
        std::printf("CPU ratio per frame written: %.3f (target <= 1.15); per second: %.3f\n",
                    (ourCpu / ourFrames) / (referenceCpu / referenceFrames), ourCpu / referenceCpu);
    printThreadKinds("our CPU by thread kind during the take", threadsBefore, threadsAfter);
    return 0;
}
