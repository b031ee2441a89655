// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Real discovery: GStreamer's device monitor, XRandR on the X display the
// tests run on (Xvfb), the synthetic test sources, and access probing.
#include "capture/gst_media_platform.h"
#include "devices/gst_capture_device.h"
#include "devices/x11_displays.h"
#include "media/gst_handles.h"
#include "studio/studio.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <thread>

#include <signal.h>

using namespace orvendel;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // A null value unsets the variable; an empty but non-null value sets it to empty. m_had is
    // needed because qgetenv returns an empty array both for unset and for set-empty.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back the earlier value, or unsets the variable when it was not set before.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

QStringList idsOf(const QList<CaptureDevicePtr> &devices)
{
    QStringList ids;
    for (const auto &device : devices)
        ids << device->uniqueID();
    return ids;
}

// Waits for an access answer; returns it with the thread it arrived on.
std::pair<bool, bool> askAccess(GstMediaPlatform &platform, MediaType type)
{
    // The answer stays at -1 until the callback runs. Both values are atomic because the callback
    // may run on another thread.
    std::atomic<int> answer{-1};
    std::atomic<bool> onMainThread{false};
    QThread *main = QThread::currentThread();
    platform.requestAccess(type, [&](bool granted) {
        onMainThread = QThread::currentThread() == main;
        answer = granted ? 1 : 0;
    });
    // On a timeout this returns {false, true}, which fails both a check for a grant and a check
    // for an answer off the main thread.
    if (!QTest::qWaitFor([&] { return answer >= 0; }, 10000))
        return {false, true};
    return {answer == 1, onMainThread.load()};
}

QStringList namesOf(const QList<CaptureDevicePtr> &devices)
{
    QStringList names;
    for (const auto &device : devices)
        names << device->localizedName();
    return names;
}

// A PulseAudio daemon of the test's own, with one input and one output.
class PrivateSoundServer
{
public:
    // Returns false when no pulseaudio program is found. HOME and XDG_RUNTIME_DIR point at the
    // temporary directory, so the daemon keeps its files there. It is ready once its socket file
    // appears, or start fails after 10 s.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            program,
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=" + socket(), "-L",
             "module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
             "-L", "module-null-source source_name=studio_mic description=Studio_Mic"});
        return m_process.waitForStarted(5000) &&
               QTest::qWaitFor([this] { return QFileInfo::exists(socket()); }, 10000);
    }
    void stop()
    {
        // Returns at once when the daemon is not running, so the destructor does nothing after an
        // explicit stop.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks the daemon to end first, and kills it only when it has not ended within 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~PrivateSoundServer() { stop(); }
    QString socket() const { return m_dir.path() + QStringLiteral("/native"); }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so the process is destroyed before its directory is removed.
    QProcess m_process;
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ensureGstreamer();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("No X display: the test script starts Xvfb");
    }

    void studioListsTestSourcesAndTheScreen()
    {
        GstMediaPlatform platform({.testSources = true});
        StudioServices services;
        services.platform = &platform;
        Studio studio{services};
        QElapsedTimer timer;
        timer.start();
        studio.refresh();
        qInfo() << "refresh took" << timer.elapsed() << "ms";

        const QStringList cameras = idsOf(studio.cameras());
        // Real cameras on the machine may add to the four synthetic ones, hence at least four.
        QVERIFY(cameras.size() >= 4);
        // The synthetic cameras come after every real one.
        QCOMPARE(cameras.mid(cameras.size() - 4),
                 (QStringList{"test:camera-1", "test:camera-2", "test:camera-3", "test:camera-4"}));
        QCOMPARE(studio.cameras().constLast()->localizedName(), QStringLiteral("Test Camera 4"));
        QCOMPARE(idsOf(studio.microphones()).constLast(), QStringLiteral("test:tone-2"));

        QCOMPARE(studio.screens().size(), 1);
        const ScreenChoice screen = studio.screens().constFirst();
        QVERIFY2(screen.name.startsWith(QStringLiteral("Screen 1: ")), qPrintable(screen.name));
        QVERIFY2(screen.name.endsWith(QString::fromUtf8(" \u00b7 Main")), qPrintable(screen.name));
        QVERIFY(screen.displayID != 0);

        // The status message must carry the exact camera count and exactly one display.
        QCOMPARE(studio.message(),
                 QString::number(cameras.size()) +
                     QStringLiteral(" camera(s), 1 display(s). Choose up to five perspectives, "
                                    "including one screen."));
    }

    void displaysMatchTheXScreen()
    {
        // Default options: no test sources.
        GstMediaPlatform platform({});
        const QList<X11Display> displays = x11Displays();
        QCOMPARE(displays.size(), 1);
        // Xvfb's one monitor is not marked primary: the first is the main one.
        QCOMPARE(platform.mainDisplayID(), displays.constFirst().displayID);
        const QSize size = platform.displayPixelSize(platform.mainDisplayID());
        QVERIFY(size.width() >= 1 && size.height() >= 1);
        QCOMPARE(size, displays.constFirst().geometry.size());
        // A display that is not there has no size.
        const QSize gone = platform.displayPixelSize(displays.constFirst().displayID + 1);
        QVERIFY(gone.width() < 1 || gone.height() < 1);
        // The ID is derived from the connector, not from a server resource.
        QCOMPARE(x11Displays().constFirst().displayID, displays.constFirst().displayID);
        QVERIFY(platform.checkScreenCaptureAccess(displays.constFirst().displayID));
        std::optional<bool> granted;
        platform.requestScreenCaptureAccess(
            displays.constFirst().displayID,
            [&granted](const std::optional<QString> &refused) { granted = !refused; });
        QCOMPARE(granted, std::optional(true)); // X11 answers at once
    }

    // A display server that cannot answer for a few seconds (a busy
    // machine) still has its screen listed: the first query waits longer
    // than the usual limit when there is no earlier answer to stand in.
    void busyDisplayServerStillListsTheScreen()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        // Picks a display number from 170 to 189 based on the process ID.
        const QString display =
            QStringLiteral(":%1").arg(170 + QCoreApplication::applicationPid() % 20);
        QProcess server;
        server.start(xvfb, {display, "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted(5000));
        // SIGCONT comes first, so a server still stopped can act on terminate.
        auto stopServer = qScopeGuard([&server] {
            ::kill(pid_t(server.processId()), SIGCONT);
            server.terminate();
            server.waitForFinished(5000);
        });
        // An X server with display :N listens on the socket /tmp/.X11-unix/XN.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000));
        QTest::qWait(200);

        // The platform is made while the server still answers; only the screens() query below
        // meets the stopped server.
        ScopedEnv env("DISPLAY", display.toUtf8());
        GstMediaPlatform platform({});
        ::kill(pid_t(server.processId()), SIGSTOP);
        // Resumes the server after 3 s. screens() blocks meanwhile, and a wait of at least 2.5 s
        // shows it waited rather than giving up at the usual limit.
        std::thread resume([pid = pid_t(server.processId())] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            ::kill(pid, SIGCONT);
        });
        QElapsedTimer clock;
        clock.start();
        const QList<PlatformScreen> screens = platform.screens();
        const qint64 waited = clock.elapsed();
        resume.join();
        QCOMPARE(screens.size(), 1);
        QVERIFY2(waited >= 2500, qPrintable(QString::number(waited)));
    }

    void noDisplaysWithoutX11()
    {
        // A null QByteArray unsets DISPLAY, while WAYLAND_DISPLAY is set: a Wayland session with
        // no X display.
        ScopedEnv display("DISPLAY", QByteArray());
        ScopedEnv wayland("WAYLAND_DISPLAY", QByteArrayLiteral("wayland-0"));
        GstMediaPlatform platform({});
        QVERIFY(x11Displays().isEmpty());
        QVERIFY(platform.screens().isEmpty());
        // 0 stands for "no main display".
        QCOMPARE(platform.mainDisplayID(), 0u);
        QVERIFY(!platform.checkScreenCaptureAccess(1));
    }

    void testSourcesAreCaptureDevices()
    {
        GstMediaPlatform platform({.testSources = true});
        for (const CaptureDevicePtr &device :
             platform.devices(MediaType::video) + platform.devices(MediaType::audio)) {
            // Every listed device, video or audio, must be a GstCaptureDevice that makes an
            // element and has caps.
            const auto *gst = dynamic_cast<const GstCaptureDevice *>(device.get());
            QVERIFY2(gst, qPrintable(device->uniqueID()));
            const Result<GstElementPtr> element = gst->createElement();
            QVERIFY2(element, qPrintable(element ? QString() : element.failure().message));
            GstCapsPtr caps = gst->capabilities();
            QVERIFY(caps);
        }
    }

    void accessAnswersArriveOffTheMainThread()
    {
        GstMediaPlatform platform({.testSources = true});
        // Both device lists are read before asking for access.
        platform.devices(MediaType::video);
        platform.devices(MediaType::audio);
        const auto [camera, cameraOnMain] = askAccess(platform, MediaType::video);
        QVERIFY(camera);
        QVERIFY(!cameraOnMain);
        const auto [microphone, microphoneOnMain] = askAccess(platform, MediaType::audio);
        QVERIFY(microphone);
        QVERIFY(!microphoneOnMain);
    }

    void requestAccessReturnsAtOnce()
    {
        GstMediaPlatform platform({.testSources = true});
        QElapsedTimer timer;
        timer.start();
        std::atomic<bool> answered{false};
        platform.requestAccess(MediaType::video, [&](bool) { answered = true; });
        // requestAccess must return within 100 ms, before its answer, which may come later.
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(QTest::qWaitFor([&] { return answered.load(); }, 10000));
    }

    void soundServerInputsThenMonitors()
    {
        PrivateSoundServer server;
        if (!server.start())
            QSKIP("No pulseaudio program to run a sound server with");
        // Points PulseAudio clients at the private server's socket.
        ScopedEnv address("PULSE_SERVER", "unix:" + server.socket().toUtf8());

        GstMediaPlatform platform({.testSources = true});
        const QList<CaptureDevicePtr> microphones = platform.devices(MediaType::audio);
        // Real inputs come first, then the monitors of outputs, then the test tones.
        QCOMPARE(idsOf(microphones), (QStringList{"audio:studio_mic", "audio:speakers.monitor",
                                                  "test:tone", "test:tone-2"}));
        QCOMPARE(namesOf(microphones),
                 (QStringList{"Studio_Mic", "Monitor of Speakers", "Test Tone", "Test Tone 2"}));
        QVERIFY(askAccess(platform, MediaType::audio).first);

        // The server goes away: its sources no longer open, the tone still does.
        GstMediaPlatform withoutTone({});
        QCOMPARE(withoutTone.devices(MediaType::audio).size(), 2);
        server.stop();
        QVERIFY(!askAccess(withoutTone, MediaType::audio).first);
        QVERIFY(askAccess(platform, MediaType::audio).first);
    }

    void noSoundServerMeansNoMicrophonesQuickly()
    {
        // Both the PulseAudio and PipeWire addresses point at paths that do not exist.
        ScopedEnv server("PULSE_SERVER",
                         QByteArrayLiteral("unix:/nonexistent/orvendel-test/native"));
        ScopedEnv pipewire("PIPEWIRE_REMOTE",
                           QByteArrayLiteral("/nonexistent/orvendel-test/pipewire-0"));
        GstMediaPlatform platform({.testSources = true});
        QElapsedTimer timer;
        timer.start();
        const QList<CaptureDevicePtr> microphones = platform.devices(MediaType::audio);
        const qint64 elapsed = timer.elapsed();
        qInfo() << "listing microphones without a sound server took" << elapsed << "ms";
        QCOMPARE(idsOf(microphones), (QStringList{"test:tone", "test:tone-2"}));
        // Listing must give up on the missing server within 3 s.
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));

        // The tone needs no server: access is still granted.
        const auto [granted, onMain] = askAccess(platform, MediaType::audio);
        QVERIFY(granted);
        QVERIFY(!onMain);
    }
};

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
