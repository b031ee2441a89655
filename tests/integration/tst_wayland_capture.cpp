// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The screen perspective on Wayland, end to end through the command line:
// outputs from a compositor, the portal stand-in for the dialog, a real
// PipeWire daemon and the moving-pattern node for the picture, a test camera
// beside it. Also GNOME's compositor (headless mutter) behind a portal front
// that forwards to its own screen cast service, and the Xwayland rule on a
// real headless sway session.
#include "devices/device_identity.h"
#include "integration/wayland/wayland_test_session.h"
#include "support/scene_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace orvendel;
using namespace orvendel::waylandtest;

namespace {

const QString deniedText = QStringLiteral(
    "Screen sharing was declined in the desktop's sharing dialog. Open previews again and choose "
    "Share in the dialog. If no dialog appears, allow screen sharing for Orvendel in GNOME "
    "Settings → Privacy or KDE System Settings → Application Permissions; a sandboxed install "
    "(Flatpak, Snap) also needs its screen cast permission.");
const QString failedText = QStringLiteral(
    "The desktop's screen sharing service failed and shared no screen. Open previews again; if "
    "it fails again, log out and back in, or update xdg-desktop-portal and your desktop's portal "
    "(xdg-desktop-portal-gnome, -kde or -wlr).");
const QString noPortalText = QStringLiteral(
    "This Wayland desktop offers no screen sharing service, so no screen can be recorded. "
    "Install xdg-desktop-portal with your desktop's portal (xdg-desktop-portal-gnome, -kde or "
    "-wlr), then log out and back in.");

QString orvendelBinary()
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

// A perspective without sound, as the window saves it.
QJsonObject perspective(const QString &name, const QString &source)
{
    return scenePerspective(name, source, QString());
}

// A scene with the screen (view 1) and a test camera (view 2).
QString writeScene(const QString &folder, quint32 displayID)
{
    QJsonArray perspectives{perspective("Screen", QStringLiteral("screen:%1").arg(displayID)),
                            perspective("Cam", "test:camera-1"), perspective("", ""),
                            perspective("", ""), perspective("", "")};
    return writeSceneFile(folder + "/Screen and camera.json", folder, perspectives);
}

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The application in the Wayland session of the fake compositor, with its
// settings (the stored tokens) under home.
class Orvendel
{
public:
    Orvendel(const QString &home, const QString &waylandSocket)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Never the X display this test itself may run on.
        env.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(env);
    }

    void start(const QStringList &arguments) { m_process.start(orvendelBinary(), arguments); }

    bool waitForOutput(const QString &text, int timeoutMs)
    {
        return waitUntil(
                   [&] {
                       m_out += QString::fromUtf8(m_process.readAllStandardOutput());
                       return m_out.contains(text) || m_process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               m_out.contains(text);
    }

    Run finish(int timeoutMs = 60000)
    {
        waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        Run run;
        run.status = m_process.state() == QProcess::NotRunning &&
                             m_process.exitStatus() == QProcess::NormalExit
                         ? m_process.exitCode()
                         : -1;
        run.out = m_out + QString::fromUtf8(m_process.readAllStandardOutput());
        run.err = QString::fromUtf8(m_process.readAllStandardError());
        return run;
    }

    Run run(const QStringList &arguments, int timeoutMs = 60000)
    {
        start(arguments);
        return finish(timeoutMs);
    }

private:
    QProcess m_process;
    QString m_out;
};

QString takeFolder(const QString &output)
{
    const auto match =
        QRegularExpression("^Take folder: (.+)$", QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Frame count and duration of a movie's picture track.
std::pair<int, double> framesAndSeconds(const QString &movie)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames,duration", "-of", "json", movie});
    if (!probe.waitForFinished(60000))
        return {0, 0};
    const QJsonObject stream = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray()
                                   .first()
                                   .toObject();
    return {stream.value("nb_read_frames").toString().toInt(),
            stream.value("duration").toString().toDouble()};
}

// One decoded picture of a movie, by frame number.
QImage frameOf(const QString &movie, int frame, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-i", movie, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(frame),
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    const QByteArray data = ffmpeg.readAllStandardOutput();
    if (data.size() != size.width() * size.height() * 3)
        return {};
    return QImage(reinterpret_cast<const uchar *>(data.constData()), size.width(), size.height(),
                  size.width() * 3, QImage::Format_RGB888)
        .copy();
}

// The picture size of a movie's first video stream.
QSize frameSize(const QString &movie)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "json", movie});
    if (!probe.waitForFinished(60000))
        return {};
    const QJsonObject stream = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray()
                                   .first()
                                   .toObject();
    return QSize(stream.value("width").toInt(), stream.value("height").toInt());
}

// GNOME's compositor, headless with one virtual monitor, on the private
// session's bus and PipeWire: its screen cast service is what the portal
// front forwards to.
class Mutter
{
public:
    static constexpr const char *socket = "orvendel-mutter";

    ~Mutter()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Empty when it runs with its screen cast service on the bus; otherwise
    // why not.
    QString start(const QString &log)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(log);
        m_process.setStandardErrorFile(log, QIODevice::Append);
        m_process.start(QStringLiteral("mutter"),
                        {"--headless", "--virtual-monitor", "1280x720", "--wayland", "--no-x11",
                         "--wayland-display", QString::fromLatin1(socket)});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("mutter did not start");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const bool up = waitUntil(
            [&] {
                return m_process.state() != QProcess::Running ||
                       bus->isServiceRegistered(QStringLiteral("org.gnome.Mutter.ScreenCast"));
            },
            20000);
        if (m_process.state() != QProcess::Running || !up) {
            QFile file(log);
            file.open(QIODevice::ReadOnly);
            return QStringLiteral("mutter could not run here: ") +
                   QString::fromUtf8(file.readAll().right(600)).trimmed();
        }
        return {};
    }

private:
    QProcess m_process;
};

QString decodeErrors(const QString &movie)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    return ffmpeg.exitCode() != 0 && errors.isEmpty() ? QStringLiteral("ffmpeg failed") : errors;
}

const QString socketName = QStringLiteral("orvendel-test-wayland");
const QStringList outputs{QStringLiteral("DP-1:640x480+0+0"),
                          QStringLiteral("HDMI-A-1:1280x720+640+0")};

} // namespace

class TestWaylandCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ORVENDEL_REQUIRE_SESSION();
        QVERIFY(QFileInfo(orvendelBinary()).isExecutable());
        QVERIFY(m_compositor.start(socketName, outputs));
    }

    // The screens are the compositor's outputs, numbered and named as X11
    // screens are, with IDs that hash the connector.
    void sourcesListsTheOutputs()
    {
        QTemporaryDir home;
        Orvendel app(home.path(), socketName);
        const Run run = app.run({"sources", "--test-sources"});
        QCOMPARE(run.status, 0);
        const QStringList screens =
            run.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^screen\t"));
        QCOMPARE(screens,
                 (QStringList{QStringLiteral("screen\tscreen:%1\tScreen 1: DP-1 (640 × 480) · Main")
                                  .arg(displayIDForConnector("DP-1")),
                              QStringLiteral("screen\tscreen:%1\tScreen 2: HDMI-A-1 (1280 × 720)")
                                  .arg(displayIDForConnector("HDMI-A-1"))}));
    }

    // The user allows the dialog once: the screen's file holds the moving
    // pattern at 30 frames per second, beside the camera's. A second take of
    // the same screen opens with the stored token and asks nothing.
    void takeRecordsThePictureAndTheTokenIsReused()
    {
        QTemporaryDir home;
        PortalStandIn standIn;
        QVERIFY(
            standIn.start({"--producer", helper("pattern_producer"), "--monitor", "640x480+0+0"}));
        const QString scene = writeScene(home.path(), displayIDForConnector("DP-1"));

        Orvendel first(home.path(), socketName);
        const Run take =
            first.run({"record", "--test-sources", "--scene", scene, "--seconds", "3"});
        QVERIFY2(take.status == 0, qPrintable(take.out + take.err));
        const QDir folder(takeFolder(take.out));
        QVERIFY2(folder.exists(), qPrintable(take.out));
        QCOMPARE(folder.entryList({"*.mov"}, QDir::Files, QDir::Name),
                 (QStringList{"Cam.mov", "Screen.mov"}));
        QVERIFY(decodeErrors(folder.filePath("Cam.mov")).isEmpty());

        const QString screen = folder.filePath("Screen.mov");
        const auto [frames, seconds] = framesAndSeconds(screen);
        QVERIFY2(seconds > 2.5, qPrintable(QString::number(seconds)));
        QVERIFY2(qAbs(frames - 30.0 * seconds) <= 2,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(seconds)));
        const QImage early = frameOf(screen, 10, QSize(640, 480));
        const QImage late = frameOf(screen, 40, QSize(640, 480));
        QVERIFY(!early.isNull() && !late.isNull());
        QVERIFY2(meanLuma(early) > 30, qPrintable(QString::number(meanLuma(early))));
        QVERIFY(barColumn(early) >= 0 && barColumn(late) >= 0);
        QVERIFY(barColumn(early) != barColumn(late));
        QCOMPARE(standIn.count("event", "dialog"), 1);
        // The finished take's portal session was closed, not left to the
        // bus connection's end.
        QCOMPARE(standIn.count("call", "Session.Close"), 1);

        Orvendel second(home.path(), socketName);
        const Run again =
            second.run({"record", "--test-sources", "--scene", scene, "--seconds", "1"});
        QVERIFY2(again.status == 0, qPrintable(again.out + again.err));
        QCOMPARE(standIn.count("event", "dialog"), 1);
        QCOMPARE(standIn.count("event", "restored"), 1);
        QCOMPARE(standIn.count("call", "Session.Close"), 2);
    }

    // A refusal in the dialog (response 1) is the user's "no"; a portal that
    // ends the request otherwise (response 2) failed. Each has its own text,
    // on stderr, once.
    void refusalShowsItsTextOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("declined") << "deny" << deniedText;
        QTest::newRow("portal failed") << "fail" << failedText;
    }

    void refusalShowsItsTextOnce()
    {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QTemporaryDir home;
        PortalStandIn standIn;
        QVERIFY(standIn.start({"--answer", answer, "--producer", helper("pattern_producer")}));
        const QString scene = writeScene(home.path(), displayIDForConnector("DP-1"));
        Orvendel app(home.path(), socketName);
        const Run run = app.run({"record", "--test-sources", "--scene", scene, "--seconds", "1"});
        QVERIFY2(run.status == 2, qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains(text), qPrintable(run.out + run.err));
        QCOMPARE((run.out + run.err).count(text), 1);
        QVERIFY2(!(run.out + run.err).contains("Privacy & Security"), qPrintable(run.err));
        QVERIFY(QDir(home.path()).entryList({"Orvendel_*"}, QDir::Dirs).isEmpty());
    }

    // A screen that is not listed any more (a busy display server, an output
    // unplugged): its view says so and the message is about the screen.
    void missingScreenIsToldAsAScreen()
    {
        QTemporaryDir home;
        PortalStandIn standIn;
        QVERIFY(standIn.start({"--producer", helper("pattern_producer")}));
        const QString scene = writeScene(home.path(), 4242);
        Orvendel app(home.path(), socketName);
        const Run run = app.run({"record", "--test-sources", "--scene", scene, "--seconds", "1"});
        QVERIFY2(run.status == 2, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("Unavailable saved source: screen:4242"), qPrintable(run.out));
        QVERIFY2(run.err.contains("Could not open the screen."), qPrintable(run.out + run.err));
        QVERIFY2(!(run.out + run.err).contains("USB"), qPrintable(run.out + run.err));
        QCOMPARE(standIn.count("event", "dialog"), 1);
        // The grant the dialog gave was never used: its session is closed
        // all the same, by us, before the program ends.
        QCOMPARE(standIn.count("call", "Session.Close"), 1);
    }

    // The user stops sharing mid-take: the screen's view ends like an
    // unplugged display, the camera keeps recording and its file is saved.
    void endedStreamKeepsTheCamera()
    {
        QTemporaryDir home;
        PortalStandIn standIn;
        QVERIFY(standIn.start({"--producer", helper("pattern_producer")}));
        const QString scene = writeScene(home.path(), displayIDForConnector("DP-1"));
        Orvendel app(home.path(), socketName);
        app.start({"record", "--test-sources", "--scene", scene, "--seconds", "4"});
        QVERIFY(app.waitForOutput("View 1: Recording", 30000));
        QTest::qWait(1000);
        standIn.endStreams();
        const Run run = app.finish();
        QVERIFY2(run.status == 1, qPrintable(run.out + run.err));
        const QDir folder(takeFolder(run.out));
        QVERIFY2(folder.exists(), qPrintable(run.out));
        QVERIFY(QFileInfo(folder.filePath("Cam.mov")).size() > 0);
        QVERIFY(decodeErrors(folder.filePath("Cam.mov")).isEmpty());
        const auto [frames, seconds] = framesAndSeconds(folder.filePath("Cam.mov"));
        QVERIFY2(seconds > 3.5, qPrintable(QString::number(seconds)));
        QFile log(folder.filePath("RecordingLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains("Screen: Camera error: ") || text.contains("Screen: Capture ended"),
                 qPrintable(text));
    }

    // GNOME's compositor (mutter 43 headless, one 1280 × 720 virtual
    // monitor) behind a portal front that forwards to its own screen cast
    // service: the screen is listed from its outputs, the take's screen file
    // holds 30 pictures a second of the monitor's size, and the portal
    // session ends with the take.
    void gnomeCompositorScreenIsRecorded()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty())
            QSKIP("mutter is not installed (scripts/setup installs it)");
        QTemporaryDir home;
        Mutter mutter;
        const QString why = mutter.start(home.filePath(QStringLiteral("mutter.log")));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        PortalStandIn front;
        QVERIFY(front.start({}, QStringLiteral("mutter_portal_front.py")));

        Orvendel lister(home.path(), QString::fromLatin1(Mutter::socket));
        const Run sources = lister.run({"sources", "--test-sources"});
        QCOMPARE(sources.status, 0);
        const QStringList screens =
            sources.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^screen\t"));
        QVERIFY2(screens.size() == 1, qPrintable(sources.out));
        const quint32 displayID = screens.first().section('\t', 1, 1).section(':', 1).toUInt();
        const QString scene = writeScene(home.path(), displayID);

        Orvendel app(home.path(), QString::fromLatin1(Mutter::socket));
        const Run take = app.run({"record", "--test-sources", "--scene", scene, "--seconds", "2"});
        // A loaded machine may make a view lose pictures, which counts as a
        // take with warnings; any other warning fails.
        const bool onlyLosingFrames = take.status == 1 &&
                                      (take.out + take.err).contains("is losing frames") &&
                                      !(take.out + take.err).contains("Camera error") &&
                                      !(take.out + take.err).contains("Capture ended");
        QVERIFY2(take.status == 0 || onlyLosingFrames, qPrintable(take.out + take.err));
        const QDir folder(takeFolder(take.out));
        QVERIFY2(folder.exists(), qPrintable(take.out));
        const QString screen = folder.filePath("Screen.mov");
        QCOMPARE(frameSize(screen), QSize(1280, 720));
        const auto [frames, seconds] = framesAndSeconds(screen);
        QVERIFY2(seconds > 1.5, qPrintable(QString::number(seconds)));
        QVERIFY2(qAbs(frames - 30.0 * seconds) <= 2,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(seconds)));
        QVERIFY(decodeErrors(screen).isEmpty());
        QCOMPARE(front.count("event", "stream"), 1);
        QCOMPARE(front.count("call", "Session.Close"), 1);
    }

    // On a real headless sway session with Xwayland, as a plain user (sway
    // refuses root): the screens are the compositor's outputs, never the
    // Xwayland screen; with no portal on that session's bus, a take of the
    // screen does not start at all, so it cannot end "Saved" with a black
    // picture.
    void swayWithXwaylandNeverCapturesThroughX11()
    {
        char dir[] = "/tmp/orvendel-sway-XXXXXX";
        QVERIFY(mkdtemp(dir));
        const QString rundir = QString::fromLocal8Bit(dir);
        auto removeRundir = qScopeGuard([rundir] { QDir(rundir).removeRecursively(); });
        QFile::setPermissions(rundir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
        {
            // The scene names the screen by an ID that is only known inside
            // the session: a template, filled in there.
            QJsonArray perspectives{perspective("Screen", "screen:@ID@"),
                                    perspective("Cam", "test:camera-1"), perspective("", ""),
                                    perspective("", ""), perspective("", "")};
            QVERIFY(!writeSceneFile(rundir + "/scene.in", "@DEST@", perspectives).isEmpty());
        }
        const QString script =
            QStringLiteral(
                "out=%1/out; bin=%2; mkdir -p $out; export QT_QPA_PLATFORM=offscreen;"
                " $bin sources --test-sources > $out/sources.txt 2>&1;"
                " id=$(grep '^screen' $out/sources.txt | head -n 1 | cut -f2 | cut -d: -f2);"
                " sed \"s/@ID@/$id/; s|@DEST@|$out|\" %1/scene.in > $out/scene.json;"
                " $bin record --test-sources --scene $out/scene.json --seconds 1"
                " > $out/record.out 2> $out/record.err; echo $? > $out/record.status")
                .arg(rundir, orvendelBinary());
        QProcess sway;
        sway.start(sourceDir() + "/sway_session.sh",
                   {rundir, QStringLiteral("orvendeltest"), QStringLiteral("sh"),
                    QStringLiteral("-c"), script});
        QVERIFY(sway.waitForFinished(120000));
        if (sway.exitCode() == 77) {
            QFile why(rundir + "/skip");
            why.open(QIODevice::ReadOnly);
            QSKIP(qPrintable(QString::fromUtf8(why.readAll()).trimmed()));
        }
        auto read = [&rundir](const QString &name) {
            QFile file(rundir + "/out/" + name);
            file.open(QIODevice::ReadOnly);
            return QString::fromUtf8(file.readAll());
        };
        const QString sources = read("sources.txt");
        if (sources.isEmpty() && !QFileInfo(rundir + "/out").exists())
            QSKIP("the test user cannot run the build's orvendel (is the build folder readable?)");
        const QStringList screens =
            sources.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^screen\t"));
        QCOMPARE(screens,
                 (QStringList{
                     QStringLiteral("screen\tscreen:%1\tScreen 1: HEADLESS-1 (1280 × 720) · Main")
                         .arg(displayIDForConnector("HEADLESS-1"))}));
        QVERIFY2(!sources.contains("XWAYLAND"), qPrintable(sources));
        const QString record = read("record.out") + read("record.err");
        QCOMPARE(read("record.status").trimmed(), QStringLiteral("2"));
        QVERIFY2(record.count(noPortalText) == 1, qPrintable(record));
        QVERIFY2(!record.contains("Saved"), qPrintable(record));
        QVERIFY(QDir(rundir + "/out").entryList({"Orvendel_*"}, QDir::Dirs).isEmpty());
    }

private:
    FakeCompositor m_compositor;
};

int main(int argc, char **argv)
{
    return runInSession<TestWaylandCapture>(argc, argv);
}

#include "tst_wayland_capture.moc"
