// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window driven by the keyboard alone, as a user without a mouse would:
// started with a scene file and the test sources, a whole take by shortcuts.
#include "support/scene_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString writeScene(const QString &path, const QString &destination)
{
    const QJsonArray perspectives{scenePerspective("Desk", "test:camera-1", "test:tone"),
                                  scenePerspective("Room", "test:camera-3", ""),
                                  scenePerspective("", "", ""), scenePerspective("", "", ""),
                                  scenePerspective("", "", "")};
    return writeSceneFile(path, destination, perspectives);
}

// Runs xdotool to its end; its standard output, trimmed.
QString xdotool(const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList takeFolders(const QString &destination)
{
    return QDir(destination).entryList({"Orvendel_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Presses keys every half second until done() holds or the time is up. A
// shortcut that is not offered yet does nothing, so repeating it is safe.
bool pressUntil(const QString &keys, const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        xdotool({"key", "--clearmodifiers", keys});
        QTest::qWait(500);
    }
    return done();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && !done())
        QTest::qWait(200);
    return done();
}

QString decodeErrors(const QString &movie)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    if (ffmpeg.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("ffmpeg failed") : errors;
    return errors;
}

} // namespace

class TestKeyboardTake : public QObject
{
    Q_OBJECT

private slots:
    void wholeTakeByShortcuts()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (scripts/test starts Xvfb)");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
                 "xdotool is missing: run scripts/setup");

        QTemporaryDir dir;
        const QString destination = dir.filePath("takes");
        QVERIFY(QDir().mkpath(destination));
        const QString scene = writeScene(dir.filePath("Keyboard Scene.json"), destination);
        QVERIFY(!scene.isEmpty());

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel"), {"--test-sources", scene});
        QVERIFY(app.waitForStarted());
        auto cleanup = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });

        // The window, focused for the keyboard (Xvfb runs no window manager).
        const QString window = xdotool({"search", "--sync", "--onlyvisible", "--pid",
                                        QString::number(app.processId()), "--name", "^Orvendel$"},
                                       30000)
                                   .section('\n', 0, 0);
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        xdotool({"windowfocus", "--sync", window});
        QTest::qWait(500);

        // Open previews, then Record All as soon as it is offered.
        xdotool({"key", "--clearmodifiers", "ctrl+shift+p"});
        QVERIFY2(pressUntil(
                     "ctrl+shift+r", [&] { return !takeFolders(destination).isEmpty(); }, 60000),
                 "no take started");
        const QString take = QDir(destination).filePath(takeFolders(destination).constFirst());
        const QString log = QDir(take).filePath("RecordingLog.txt");

        // Once every view records, let it run a little, then stop.
        QVERIFY2(waitUntil(
                     [&] {
                         const QString text = readAll(log);
                         return text.contains("Desk: Recording") &&
                                text.contains("Room: Recording");
                     },
                     60000),
                 qPrintable(readAll(log)));
        QTest::qWait(2000);
        QVERIFY2(pressUntil(
                     "ctrl+shift+s",
                     [&] { return readAll(log).contains("User pressed Stop recording."); }, 20000),
                 qPrintable(readAll(log)));
        QVERIFY2(
            waitUntil([&] { return readAll(log).contains("All perspective files saved."); }, 60000),
            qPrintable(readAll(log)));

        // Quit releases the sources and ends the process.
        QVERIFY(pressUntil(
            "ctrl+q", [&] { return app.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        // The scene's views, each a whole movie.
        const QDir folder(take);
        QCOMPARE(folder.entryList({"*.mov"}, QDir::Files, QDir::Name),
                 (QStringList{"Desk.mov", "Room.mov"}));
        QVERIFY(QFileInfo(folder.filePath("Take.json")).isFile());
        for (const QString &movie : {QStringLiteral("Desk.mov"), QStringLiteral("Room.mov")}) {
            const QString errors = decodeErrors(folder.filePath(movie));
            QVERIFY2(errors.isEmpty(), qPrintable(movie + ": " + errors));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyboardTake)
#include "tst_keyboard_take.moc"
