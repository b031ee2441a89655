// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window as a screen reader meets it, on a real accessibility bus: in a
// private session, screen_reader_probe.py starts the window with the test
// sources, lists its controls and, once the window is asked to open
// previews, every notification that starts showing (what Orca reads aloud).
#include "support/scene_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString previewsReady = QStringLiteral("Previews ready. Record starts all selected sources.");

QString writeScene(const QString &path, const QString &destination)
{
    const QJsonArray perspectives{scenePerspective("Desk", "test:camera-1", "test:tone"),
                                  scenePerspective("", "", ""), scenePerspective("", "", ""),
                                  scenePerspective("", "", ""), scenePerspective("", "", "")};
    return writeSceneFile(path, destination, perspectives);
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void controlsAreNamedAndNewStatusIsAnnounced()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (scripts/test starts Xvfb)");
        for (const char *tool : {"dbus-run-session", "xdotool"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/setup").arg(tool)));
        }
        QVERIFY2(QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import pyatspi"}) ==
                     0,
                 "python3-pyatspi is missing: run scripts/setup");

        QTemporaryDir dir;
        const QString scene = writeScene(dir.filePath("Scene.json"), dir.path());
        QVERIFY(!scene.isEmpty());

        // The session's buses keep away from the desktop's own: no display
        // (the probe hands it to the window) and a runtime folder of its own.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString display = env.value("DISPLAY");
        env.remove("DISPLAY");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("AT_SPI_BUS_ADDRESS");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral("dbus-run-session"),
                    {"--", "/usr/bin/python3", QStringLiteral(SCREEN_READER_PROBE), display,
                     QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel"), scene, previewsReady});
        QVERIFY(probe.waitForStarted());
        if (!probe.waitForFinished(120'000)) {
            probe.kill();
            probe.waitForFinished();
            QFAIL("the probe did not finish");
        }

        // The bus daemons share the probe's output; its own lines are JSON.
        QStringList errors;
        QStringList unnamed;
        QStringList viewNameDescriptions;
        QStringList announced;
        int controls = 0;
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains("error"))
                errors << o.value("error").toString();
            if (o.contains("announced"))
                announced << o.value("announced").toString();
            if (!o.contains("control"))
                continue;
            ++controls;
            // A picker's text entry is nameless: it carries the chosen row,
            // which Orca reads as the picker's value.
            if (o.value("name").toString().isEmpty() && !o.value("inPicker").toBool())
                unnamed << o.value("control").toString();
            if (o.value("name").toString() == QLatin1String("View name"))
                viewNameDescriptions << o.value("description").toString();
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(controls >= 40, qPrintable(QString::number(controls)));
        QVERIFY2(unnamed.isEmpty(), qPrintable("controls without a name: " + unnamed.join(", ")));

        // The text field's tip stays its description once accessibility is
        // on (the field would put its placeholder there).
        QCOMPARE(viewNameDescriptions,
                 QStringList(5, QStringLiteral("Names the saved MOV file. Duplicate names "
                                               "receive a number; filename separators are "
                                               "replaced automatically.")));

        QVERIFY2(!announced.isEmpty() && announced.constLast() == previewsReady,
                 qPrintable("announced: " + announced.join(" | ")));
    }
};

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
