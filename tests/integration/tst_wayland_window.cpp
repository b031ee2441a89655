// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window on a Wayland desktop without X: on a real headless sway session
// with only WAYLAND_DISPLAY, the window is a Wayland client (xdg-shell, not
// Xwayland), a take driven through its control interface is saved, and the
// desktop portal's requests (screen sharing, the file chooser) name the
// window as their parent through the handle the compositor exported for it.
// The portal is the stand-in, which writes down what it is asked. Also the
// window's handle on GNOME's compositor (headless mutter).
#include "devices/device_identity.h"
#include "integration/wayland/wayland_test_session.h"
#include "platform/qt_dialogs.h"
#include "support/scene_fixture.h"
#include "ui/window_handle_export.h"

#include <QApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

using namespace orvendel;
using namespace orvendel::waylandtest;

namespace {

// The path is fixed when the test is built, so the sessions run the program from the build folder;
// if the session's user cannot read that folder, the window test skips.
QString orvendelBinary()
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

// A file that is missing or cannot be opened reads as an empty string, so the checks and failure
// messages below still work when a step of the session never wrote its file.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A perspective without sound, as the window saves it.
QJsonObject perspective(const QString &name, const QString &source)
{
    // The empty third argument is the perspective's sound.
    return scenePerspective(name, source, QString());
}

// Always five perspectives with the camera first; a non-empty source fills the one at index 1 as
// "Screen", and the other three stay empty. Returns false when writeSceneFile gives an empty path.
bool writeScene(const QString &path, const QString &destination, const QString &first)
{
    QJsonArray perspectives{perspective("Cam", "test:camera-1"), perspective("", ""),
                            perspective("", ""), perspective("", ""), perspective("", "")};
    if (!first.isEmpty())
        perspectives.replace(1, perspective("Screen", first));
    if (writeSceneFile(path, destination, perspectives).isEmpty())
        return false;
    // Made readable by others so the session, which may run as another user, can load the scene.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    return true;
}

// Inside the sway session: a plain Qt window with the application's
// handle export, and the application's panels opened over it. Writes what
// it saw to OUT/probe.txt, one "key<TAB>value" line each.
int runProbe(int argc, char **argv, const QString &out)
{
    // Runs as its own process inside sway, started by the script through main's --probe branch, so
    // Qt picks the Wayland platform there.
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 200);
    window.setWindowTitle(QStringLiteral("Probe"));
    window.show();
    WindowHandleExport exporter(window.windowHandle());
    // Waits up to 5 s for the compositor's handle; if none comes, the empty handle fails the
    // test's "wayland:" check.
    waitUntil([&] { return !exporter.handle().isEmpty(); }, 5000);
    QtDialogs dialogs;
    OpenPanelOptions logoPanel;
    logoPanel.title = QStringLiteral("Choose a PNG logo for Cam");
    logoPanel.nameFilters = {QStringLiteral("PNG images (*.png)")};
    // The three panels run in this order, so the journal's first OpenFile is the logo, its second
    // the folder, and its one SaveFile the scene.
    const auto logo = dialogs.runOpenPanel(logoPanel);
    OpenPanelOptions folderPanel;
    folderPanel.canChooseFiles = false;
    folderPanel.canChooseDirectories = true;
    folderPanel.canCreateDirectories = true;
    const auto folder = dialogs.runOpenPanel(folderPanel);
    SavePanelOptions scenePanel;
    scenePanel.title = QStringLiteral("Save Scene");
    scenePanel.proposedFileName = QStringLiteral("My Studio Scene.json");
    scenePanel.nameFilters = {QStringLiteral("Scene files (*.json)")};
    const auto scene = dialogs.runSavePanel(scenePanel);
    QFile file(out + QStringLiteral("/probe.txt"));
    // Without the file the test reads an empty probe and shows probe.out instead.
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QTextStream text(&file);
    // "-" marks a panel that returned no path.
    text << "platform\t" << QGuiApplication::platformName() << '\n'
         << "handle\t" << exporter.handle() << '\n'
         << "logo\t" << logo.value_or(QStringLiteral("-")) << '\n'
         << "folder\t" << folder.value_or(QStringLiteral("-")) << '\n'
         << "scene\t" << scene.value_or(QStringLiteral("-")) << '\n';
    return 0;
}

// Takes the first line that starts with the key and a tab, and returns everything after that tab,
// e.g. "handle\twayland:x" gives "wayland:x"; an unknown key gives an empty string.
QString probeValue(const QString &probe, const QString &key)
{
    for (const QString &line : probe.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('\t')))
            return line.section(QLatin1Char('\t'), 1);
    }
    return {};
}

// The sway tree's node of the application's window, or an empty object.
QJsonObject windowNode(const QJsonObject &node)
{
    // Depth-first search: tiled children before floating ones, and the first node whose app_id
    // matches wins.
    if (node.value("app_id").toString() == QStringLiteral(ORVENDEL_IDENTIFIER))
        return node;
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            const QJsonObject found = windowNode(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

class TestWaylandWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowIsAWaylandClientAttachedToThePortal()
    {
        // mkdtemp fills in the Xs in place, so the template must be a writable array.
        char dir[] = "/tmp/orvendel-sway-window-XXXXXX";
        QVERIFY(mkdtemp(dir));
        const QString rundir = QString::fromLocal8Bit(dir);
        // Runs on every exit from the slot, failed checks included; setting ORVENDEL_KEEP_SESSION
        // keeps the folder for inspection.
        auto removeRundir = qScopeGuard([&rundir] {
            if (qEnvironmentVariableIsEmpty("ORVENDEL_KEEP_SESSION"))
                QDir(rundir).removeRecursively();
        });
        const QString out = rundir + QStringLiteral("/out");
        // The screen scene captures the headless output, the camera scene has no screen, so only
        // the first "open" makes a screen-sharing request.
        const QString screen = QStringLiteral("screen:%1").arg(displayIDForConnector("HEADLESS-1"));
        QVERIFY(writeScene(rundir + "/screen.json", out, screen));
        QVERIFY(writeScene(rundir + "/camera.json", out, QString()));
        const QString self = QCoreApplication::applicationFilePath();
        const QString script =
            QStringLiteral(
                "out=%1/out; bin=%2; mkdir -p $out; unset DISPLAY QT_QPA_PLATFORM;"
                " export QT_LOGGING_RULES='orvendel.*.info=true';"
                " /usr/bin/python3 %3/portal_standin.py --journal $out/journal"
                " --choose $out/chosen.png > $out/standin.out 2> $out/standin.err & sp=$!;"
                " for i in $(seq 100); do grep -q ready $out/standin.out && break; sleep 0.1; done;"
                " %4 --probe $out > $out/probe.out 2>&1;"
                " $bin --test-sources %1/screen.json > $out/app.out 2> $out/app.err &"
                " app=$!;"
                " for i in $(seq 150); do $bin control status > /dev/null 2>&1 && break;"
                " sleep 0.2; done;"
                // The bus name comes before the window is mapped.
                " for i in $(seq 50); do swaymsg -t get_tree > $out/tree.json;"
                " grep -q com.orvendel.tarnwick $out/tree.json && break; sleep 0.2; done;"
                " $bin control open > $out/open-screen.out 2>&1;"
                " $bin control load %1/camera.json > $out/load.out 2>&1;"
                " $bin control open > $out/open.out 2>&1;"
                " $bin control record > $out/record.out 2>&1; sleep 1;"
                " $bin control stop > $out/stop.out 2>&1;"
                " $bin control wait-saved > $out/saved.out 2>&1; echo $? > $out/saved.status;"
                " kill -TERM $app; wait $app; echo $? > $out/app.status;"
                " kill -TERM $sp; wait $sp")
                .arg(rundir, orvendelBinary(), sourceDir(), self);
        QProcess sway;
        sway.start(sourceDir() + "/sway_session.sh",
                   {rundir, QStringLiteral("orvendeltest"), QStringLiteral("sh"),
                    QStringLiteral("-c"), script});
        // The whole session is capped at 120 s.
        QVERIFY(sway.waitForFinished(120000));
        // Exit code 77 is the helper's skip signal, with its reason written to the run folder's
        // "skip" file.
        if (sway.exitCode() == 77)
            QSKIP(qPrintable(readFile(rundir + "/skip").trimmed()));
        // The script creates "out" as its first step, so its absence means none of the script's
        // commands ran.
        if (!QFileInfo(out).exists())
            QSKIP("the test user cannot run the build's programs (is the build folder readable?)");
        const QString appLog = readFile(out + "/app.out") + readFile(out + "/app.err");

        // A Wayland client of its own, through xdg-shell: there is no X here.
        const QJsonObject tree =
            QJsonDocument::fromJson(readFile(out + "/tree.json").toUtf8()).object();
        // The tree was saved by the polling loop once the application's bus name showed up in it.
        const QJsonObject window = windowNode(tree);
        QVERIFY2(!window.isEmpty(), qPrintable(readFile(out + "/tree.json").left(2000) + appLog));
        QCOMPARE(window.value("shell").toString(), QStringLiteral("xdg_shell"));
        QCOMPARE(window.value("name").toString(), QStringLiteral("Orvendel"));

        // The compositor exported the window: its handle is the parent of
        // the screen-sharing request.
        const QRegularExpression handleLine(
            QStringLiteral("Window handle for the desktop's dialogs: (wayland:\\S+)"));
        // The captured group runs from "wayland:" to the first whitespace.
        const QRegularExpressionMatch handle = handleLine.match(appLog);
        QVERIFY2(handle.hasMatch(), qPrintable(appLog));
        QList<QJsonObject> entries;
        {
            QFile file(out + "/journal");
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The journal holds one JSON object per line.
            while (!file.atEnd())
                entries.append(QJsonDocument::fromJson(file.readLine()).object());
        }
        QList<QJsonObject> starts, opens, saves;
        for (const QJsonObject &entry : entries) {
            const QString call = entry.value("call").toString();
            if (call == QLatin1String("Start"))
                starts << entry;
            else if (call == QLatin1String("OpenFile"))
                opens << entry;
            else if (call == QLatin1String("SaveFile"))
                saves << entry;
        }
        // Exactly one Start, from the screen scene; its parent must be the handle the application
        // logged.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().value("parent_window").toString(), handle.captured(1));

        // The take: the camera's file is saved.
        const int saved = readFile(out + "/saved.status").trimmed().toInt();
        // Status 0 or 1 are accepted; the first line of saved.out names the take's folder, which
        // must hold a non-empty Cam.mov.
        QVERIFY2(saved == 0 || saved == 1,
                 qPrintable(readFile(out + "/saved.out") + readFile(out + "/record.out") +
                            readFile(out + "/open.out") + appLog));
        const QString take = readFile(out + "/saved.out").trimmed().section('\n', 0, 0);
        QVERIFY2(QFileInfo(take + "/Cam.mov").size() > 0, qPrintable(take));
        // The application must exit with 0 after SIGTERM.
        QCOMPARE(readFile(out + "/app.status").trimmed(), QStringLiteral("0"));
        QVERIFY2(!appLog.contains("No D-Bus session or system bus"), qPrintable(appLog));

        // The file chooser is the desktop's, over the window that asked.
        const QString probe = readFile(out + "/probe.txt");
        QVERIFY2(!probe.isEmpty(), qPrintable(readFile(out + "/probe.out")));
        QCOMPARE(probeValue(probe, "platform"), QStringLiteral("wayland"));
        const QString probeHandle = probeValue(probe, "handle");
        QVERIFY2(probeHandle.startsWith("wayland:"), qPrintable(probe));
        QCOMPARE(probeValue(probe, "logo"), out + "/chosen.png");
        QCOMPARE(probeValue(probe, "folder"), out + "/chosen.png");
        QCOMPARE(probeValue(probe, "scene"), out + "/chosen.png");
        QCOMPARE(opens.size(), 2);
        QCOMPARE(saves.size(), 1);
        // Every chooser request carries the probe window's handle as parent and asks to be modal.
        for (const QJsonObject &entry : opens + saves) {
            QCOMPARE(entry.value("parent_window").toString(), probeHandle);
            QCOMPARE(entry.value("options").toObject().value("modal").toBool(), true);
        }
        const QJsonObject logoOptions = opens.at(0).value("options").toObject();
        QCOMPARE(opens.at(0).value("title").toString(),
                 QStringLiteral("Choose a PNG logo for Cam"));
        QCOMPARE(logoOptions.value("multiple").toBool(true), false);
        // Each filter is a name with a list of (type, pattern) pairs, where 0 marks a glob pattern
        // in the file chooser portal's format.
        QCOMPARE(logoOptions.value("filters").toArray(),
                 QJsonArray({QJsonArray{"PNG images", QJsonArray{QJsonArray{0, "*.png"}}}}));
        QCOMPARE(opens.at(1).value("options").toObject().value("directory").toBool(), true);
        const QJsonObject saveOptions = saves.first().value("options").toObject();
        QCOMPARE(saveOptions.value("current_name").toString(),
                 QStringLiteral("My Studio Scene.json"));
    }

    // GNOME's compositor (mutter 43) offers only version 1 of xdg-foreign
    // and no server-side decorations: the window still starts as a Wayland
    // client there, and its handle is exported through version 1.
    void gnomeExportsTheWindowHandle()
    {
        QTemporaryDir rundir;
        QProcess gnome;
        // The helper's output goes straight to the test's own output.
        gnome.setProcessChannelMode(QProcess::ForwardedChannels);
        // The helper gets the temporary folder and the program and has up to 90 s.
        gnome.start(sourceDir() + "/mutter_window.sh", {rundir.path(), orvendelBinary()});
        QVERIFY(gnome.waitForFinished(90000));
        if (gnome.exitCode() == 77)
            QSKIP(qPrintable(readFile(rundir.filePath("skip")).trimmed()));
        QCOMPARE(gnome.exitCode(), 0);
        const QString log = readFile(rundir.filePath("app.err"));
        // On failure the message adds the last 2000 characters of the compositor's log.
        QVERIFY2(log.contains(QStringLiteral("Window handle for the desktop's dialogs: wayland:")),
                 qPrintable(log + readFile(rundir.filePath("mutter.log")).right(2000)));
    }
};

int main(int argc, char **argv)
{
    // With "--probe DIR" this binary acts as the probe inside the sway session instead of running
    // the tests.
    if (argc >= 3 && qstrcmp(argv[1], "--probe") == 0)
        return runProbe(argc, argv, QString::fromLocal8Bit(argv[2]));
    // The outer test process itself needs no GUI.
    QCoreApplication app(argc, argv);
    TestWaylandWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland_window.moc"
