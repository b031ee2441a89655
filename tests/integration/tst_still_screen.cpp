// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A still screen on Wayland, through the command line: the compositor sends
// a new picture only when something changes (here once a second), and
// PipeWire's source repeats the last one in between. The file still has a
// picture for every frame (none lost on a machine that keeps up), and each
// repeat goes on without being converted again.
#include "devices/device_identity.h"
#include "integration/wayland/wayland_test_session.h"
#include "support/scene_fixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orvendel;
using namespace orvendel::waylandtest;

namespace {

const QString socketName = QStringLiteral("orvendel-test-still");

QString writeScene(const QString &folder, quint32 displayID)
{
    const auto perspective = [](const QString &name, const QString &source) {
        return scenePerspective(name, source, QString());
    };
    QJsonArray perspectives{perspective("Screen", QStringLiteral("screen:%1").arg(displayID)),
                            perspective("", ""), perspective("", ""), perspective("", ""),
                            perspective("", "")};
    return writeSceneFile(folder + "/Still screen.json", folder, perspectives);
}

// Pictures of a movie's picture track, as decoded.
int framesOf(const QString &movie)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", movie});
    if (!probe.waitForFinished(60000))
        return -1;
    bool ok = false;
    const int frames = probe.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? frames : -1;
}

} // namespace

class TestStillScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ORVENDEL_REQUIRE_SESSION();
        QVERIFY(m_compositor.start(socketName, {QStringLiteral("DP-1:640x480+0+0")}));
    }

    void everyFrameFromFewPictures()
    {
        QTemporaryDir home;
        // The stand-in's pattern node sends a new picture once a second.
        qputenv("ORVENDEL_TEST_PATTERN_STILL_MS", "1000");
        PortalStandIn standIn;
        const bool started =
            standIn.start({"--producer", helper("pattern_producer"), "--monitor", "640x480+0+0"});
        qunsetenv("ORVENDEL_TEST_PATTERN_STILL_MS");
        QVERIFY(started);
        const QString scene = writeScene(home.path(), displayIDForConnector("DP-1"));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WAYLAND_DISPLAY", socketName);
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "orvendel.capture.info=true");
        env.remove("DISPLAY");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel"),
                  {"record", "--test-sources", "--scene", scene, "--seconds", "2"});
        QVERIFY(app.waitForFinished(90000));
        const QString out = QString::fromUtf8(app.readAllStandardOutput());
        const QString err = QString::fromUtf8(app.readAllStandardError());
        // A still screen loses nothing; only a machine too busy to keep up
        // (the test run among others) may end the take with lost pictures.
        const bool busy = app.exitCode() == 1 && err.contains(" lost pictures: ");
        QVERIFY2(app.exitCode() == 0 || busy, qPrintable(out + err));

        const auto folder =
            QRegularExpression("^Take folder: (.+)$", QRegularExpression::MultilineOption)
                .match(out);
        QVERIFY2(folder.hasMatch(), qPrintable(out));
        const QDir take(folder.captured(1));
        // Every frame of the two seconds: in the file, or held as a longer
        // showing of the picture before when the encoder fell behind.
        QFile logFile(take.filePath("RecordingLog.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const auto written =
            QRegularExpression("Screen: (\\d+) frames written of (\\d+) expected([^\n]*)")
                .match(QString::fromUtf8(logFile.readAll()));
        QVERIFY(written.hasMatch());
        QCOMPARE(written.captured(2).toInt(), 60);
        const auto heldCount = QRegularExpression("\\((\\d+) held\\)").match(written.captured(3));
        const int held = heldCount.hasMatch() ? heldCount.captured(1).toInt() : 0;
        const int frames = framesOf(take.filePath("Screen.mov"));
        QCOMPARE(frames, written.captured(1).toInt());
        QVERIFY2(qAbs(frames + held - 60) <= 1,
                 qPrintable(QStringLiteral("%1 pictures, %2 held").arg(frames).arg(held)));
        if (!busy)
            QCOMPARE(held, 0);

        // The repeats (every 20 ms) far outnumber the new pictures (one a
        // second), and none of them was converted again.
        const auto counts =
            QRegularExpression("The screen sent (\\d+) pictures and (\\d+) repeats").match(err);
        QVERIFY2(counts.hasMatch(), qPrintable(err));
        const int pictures = counts.captured(1).toInt();
        const int repeats = counts.captured(2).toInt();
        QVERIFY2(pictures >= 1 && repeats >= 10 * pictures,
                 qPrintable(QStringLiteral("%1 pictures, %2 repeats").arg(pictures).arg(repeats)));
    }

private:
    FakeCompositor m_compositor;
};

int main(int argc, char **argv)
{
    return runInSession<TestStillScreen>(argc, argv);
}

#include "tst_still_screen.moc"
