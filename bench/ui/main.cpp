// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window under load: five live previews and five stereo meters from
// the test sources, first with no window (the studio and its recorders
// only), then in the real main window, measured over the same time in the
// same run.
//
//   bench_ui [seconds] [--software]
//
// (default 20 s per run; needs an X display, e.g. :99). --software draws
// the window with Qt Quick's software renderer instead of OpenGL, as on a
// machine without working GL.
//
// Prints, per card, the pictures a second that reach the screen; and, per
// second of wall time, the CPU time of the interface thread, of the render
// thread and of the other threads by kind. Goals on two cores: at least 15
// pictures a second on every card, interface plus render threads under a
// quarter of one core.
#include "capture/camera_recorder_factory.h"
#include "capture/gst_media_platform.h"
#include "capture/media_platform.h"
#include "devices/gst_capture_device.h"
#include "devices/test_sources.h"
#include "platform/disk_space.h"
#include "platform/scheduler.h"
#include "studio/logo_renderer_burn_in.h"
#include "studio/studio.h"
#include "ui/camera_preview_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace orvendel;

namespace {

constexpr int viewCount = 5;

// A test source under another name, so that five viewCount can each have a
// camera and a microphone of their own.
class RenamedDevice : public GstCaptureDevice
{
public:
    RenamedDevice(std::shared_ptr<const GstCaptureDevice> device, QString id, QString name)
        : m_device(std::move(device)), m_id(std::move(id)), m_name(std::move(name))
    {}
    QString uniqueID() const override { return m_id; }
    QString localizedName() const override { return m_name; }
    MediaType mediaType() const override { return m_device->mediaType(); }
    Result<GstElementPtr> createElement() const override { return m_device->createElement(); }
    GstCapsPtr capabilities() const override { return m_device->capabilities(); }

private:
    std::shared_ptr<const GstCaptureDevice> m_device;
    QString m_id;
    QString m_name;
};

// The GStreamer platform with its test sources, plus a fifth camera and one
// tone per view.
class BenchPlatform : public MediaPlatform
{
public:
    explicit BenchPlatform(std::unique_ptr<MediaPlatform> platform)
        : m_platform(std::move(platform))
    {
        const QList<CaptureDevicePtr> cameras = testCameras();
        const QList<CaptureDevicePtr> tones = testMicrophones();
        m_cameras = cameras;
        m_cameras << std::make_shared<RenamedDevice>(
            std::dynamic_pointer_cast<const GstCaptureDevice>(cameras.first()),
            QStringLiteral("bench:camera-5"), QStringLiteral("Test Camera 5"));
        for (int i = 1; i <= viewCount; ++i)
            m_microphones << std::make_shared<RenamedDevice>(
                std::dynamic_pointer_cast<const GstCaptureDevice>(tones.first()),
                QStringLiteral("bench:tone-%1").arg(i), QStringLiteral("Test Tone %1").arg(i));
    }

    QList<CaptureDevicePtr> devices(MediaType type) override
    {
        return type == MediaType::video ? m_cameras : m_microphones;
    }
    QList<PlatformScreen> screens() override { return {}; }
    quint32 mainDisplayID() override { return m_platform->mainDisplayID(); }
    QSize displayPixelSize(quint32 id) override { return m_platform->displayPixelSize(id); }
    void requestAccess(MediaType, std::function<void(bool)> answer) override { answer(true); }
    bool checkScreenCaptureAccess(quint32) override { return true; }
    void requestScreenCaptureAccess(
        quint32, std::function<void(const std::optional<QString> &refused)> answer) override
    {
        answer(std::nullopt);
    }
    std::unique_ptr<CaptureSession> createSession(int index) override
    {
        return m_platform->createSession(index);
    }
    std::optional<MediaFileInfo> inspect(const QString &path) override
    {
        return m_platform->inspect(path);
    }

private:
    std::unique_ptr<MediaPlatform> m_platform;
    QList<CaptureDevicePtr> m_cameras;
    QList<CaptureDevicePtr> m_microphones;
};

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

// The application's own event loop for a while, as the window runs it.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user + system) per kind of thread of this process.
QMap<QString, double> threadTimes()
{
    QMap<QString, double> times;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const QString self = QString::number(getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        const QString name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        const double seconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
        QString kind;
        if (tid == self)
            kind = QStringLiteral("interface (main)");
        else if (name == QLatin1String("QSGRenderThread"))
            kind = QStringLiteral("render");
        else if (name == QLatin1String("preview-convert"))
            kind = QStringLiteral("preview conversion");
        else if (name.startsWith(QLatin1String("llvmpipe")))
            kind = QStringLiteral("software GL rasterizer");
        else if (name.startsWith(QLatin1String("tarnwick.captur")) ||
                 name.startsWith(QLatin1String("orvendel.captur")))
            kind = QStringLiteral("recorder queues");
        else
            kind = QStringLiteral("capture pipelines and other");
        times[kind] += seconds;
        times[QStringLiteral("whole process")] += seconds;
    }
    return times;
}

struct Figures
{
    QMap<QString, double> cpu; // share of one core, per kind
    QList<double> picturesPerSecond;
    QList<double> receivedPerSecond;
    double framesPerSecond = -1;
};

Figures measure(int seconds, const QList<CameraPreviewView *> &views, QQuickWindow *window)
{
    QList<quint64> before;
    QList<quint64> receivedBefore;
    for (CameraPreviewView *v : views) {
        before << v->picturesShown();
        receivedBefore << v->picturesReceived();
    }
    int frames = 0;
    QMetaObject::Connection swapped;
    if (window)
        swapped = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; },
            Qt::DirectConnection);
    const QMap<QString, double> start = threadTimes();
    QElapsedTimer wall;
    wall.start();
    runEvents(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const QMap<QString, double> end = threadTimes();
    QObject::disconnect(swapped);

    Figures f;
    for (auto it = end.begin(); it != end.end(); ++it)
        f.cpu[it.key()] = (it.value() - start.value(it.key())) / elapsed;
    for (qsizetype i = 0; i < views.size(); ++i) {
        f.picturesPerSecond << (views[i]->picturesShown() - before[i]) / elapsed;
        f.receivedPerSecond << (views[i]->picturesReceived() - receivedBefore[i]) / elapsed;
    }
    if (window)
        f.framesPerSecond = frames / elapsed;
    return f;
}

QString percent(double share)
{
    return share < 0 ? QStringLiteral("—")
                     : QString::number(share * 100, 'f', 1) + QLatin1Char('%');
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    bool software = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--software") == 0)
            software = true;
        else
            seconds = std::max(3, std::atoi(argv[i]));
    }
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    BenchPlatform platform(
        std::make_unique<GstMediaPlatform>(GstMediaPlatform::Options{.testSources = true}));
    QtScheduler scheduler;
    StudioServices services;
    services.platform = &platform;
    services.makeRecorder = cameraRecorderFactory(&platform);
    services.logoBurnIn = std::make_shared<LogoRendererBurnIn>();
    services.scheduler = &scheduler;
    services.freeSpace = queryFreeSpace;
    Studio studio(services);
    studio.refresh();
    for (int view = 0; view < viewCount; ++view) {
        studio.setCameraID(view, studio.cameras().at(view)->uniqueID());
        studio.setMicID(view, studio.microphones().at(view)->uniqueID());
    }
    studio.openPreviews();
    if (!waitFor([&] { return studio.phase() == Studio::Preview; }, 60000)) {
        std::fprintf(stderr, "previews did not open: %s\n", qPrintable(studio.message()));
        return 1;
    }
    runEvents(2000); // the pipelines settle

    std::printf("bench_ui: %d previews (Test Camera 1-4 and a fifth test camera, 720p 30/s) with "
                "%d stereo test tones, %d s per run, %s renderer\n",
                viewCount, viewCount, seconds, software ? "software" : "OpenGL");
    // Other work on the machine takes CPU from the sources and the renderer.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at the start: %s\n", load.readLine().trimmed().constData());
    std::fflush(stdout);
    const Figures bare = measure(seconds, {}, nullptr);

    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(&studio)}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1040, 900);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
    if (!view->errors().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(view->errors().first().toString()));
        return 1;
    }
    view->show();
    // Cards made by a Repeater have no QObject parent: search the item tree.
    QList<CameraPreviewView *> views;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (auto *preview = qobject_cast<CameraPreviewView *>(item))
            views << preview;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(view->rootObject());
    if (views.size() != viewCount) {
        std::fprintf(stderr, "%lld previews in the window, not %d\n", qlonglong(views.size()),
                     viewCount);
        return 1;
    }
    runEvents(2000); // the window is shown and the first pictures arrive
    const Figures shown = measure(seconds, views, view.get());

    std::printf("\n%-34s %12s %12s\n", "", "no window", "window");
    for (int view = 0; view < viewCount; ++view)
        std::printf(
            "card %d pictures/s shown (goal >= 15) %11s %12.1f   (%.1f/s came from the capture)\n",
            view + 1, "—", shown.picturesPerSecond.value(view),
            shown.receivedPerSecond.value(view));
    std::printf("%-34s %12s %12.1f\n", "window frames/s", "—", shown.framesPerSecond);
    std::printf("\nCPU time per second of wall time (share of one core):\n");
    QStringList kinds{QStringLiteral("interface (main)"), QStringLiteral("render")};
    for (const QString &kind : shown.cpu.keys() + bare.cpu.keys())
        if (!kinds.contains(kind) && kind != QLatin1String("whole process"))
            kinds << kind;
    kinds << QStringLiteral("whole process");
    for (const QString &kind : kinds)
        std::printf("  %-32s %12s %12s\n", qPrintable(kind),
                    qPrintable(percent(bare.cpu.value(kind, -1))),
                    qPrintable(percent(shown.cpu.value(kind, -1))));
    const double goal = shown.cpu.value(QStringLiteral("interface (main)")) +
                        shown.cpu.value(QStringLiteral("render"));
    std::printf("  %-32s %12s %12s  (goal < 25%%)\n", "interface + render",
                qPrintable(percent(bare.cpu.value(QStringLiteral("interface (main)")))),
                qPrintable(percent(goal)));
    double slowest = 1e9;
    for (double rate : shown.picturesPerSecond)
        slowest = std::min(slowest, rate);
    const bool met = slowest >= 15 && goal < 0.25;
    std::printf("\ngoals %s: slowest card %.1f pictures/s, interface + render %.1f%% of a core\n",
                met ? "met" : "NOT met", slowest, goal * 100);

    view.reset();
    bool released = false;
    studio.releaseCameras(QString(), true, [&released] { released = true; });
    waitFor([&] { return released; }, 30000);
    return met ? 0 : 2;
}
