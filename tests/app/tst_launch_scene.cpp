// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"
#include "support/take_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// Builds one perspective object for the scene file. An empty source is named "Unknown source", and
// the audio, resolution and disabled logo are the same for every perspective.
QJsonObject perspective(const QString &name, const QString &source)
{
    return QJsonObject{
        {"name", name},
        {"sourceID", source},
        {"sourceName", source.isEmpty() ? "Unknown source" : source},
        {"audioID", ""},
        {"audioName", "No audio"},
        {"resolution", "1080p"},
        {"logo",
         QJsonObject{
             {"name", ""}, {"position", "Top right"}, {"widthFraction", 0.18}, {"enabled", false}}},
    };
}

// A failed open records a test failure and returns from this helper only, so the caller goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Builds a "Tarnwick.Scene" version 2 file with five perspectives. Only the first has a name and a
// source ("Desk" on cam1), and its destination is the given folder.
QByteArray scene(const QString &destination)
{
    const QJsonArray perspectives{perspective("Desk", "cam1"), perspective("", ""),
                                  perspective("", ""), perspective("", ""), perspective("", "")};
    return QJsonDocument(QJsonObject{{"format", "Tarnwick.Scene"},
                                     {"version", 2},
                                     {"quality", "720p"},
                                     {"destinationPath", destination},
                                     {"perspectives", perspectives}})
        .toJson();
}

} // namespace

class TestLaunchScene : public QObject
{
    Q_OBJECT

private slots:
    // A scene given at launch loads as "Load Scene…" would load it.
    void loadsAfterTheSources()
    {
        TakeRig rig;
        // There are two devices, so finding cam1 in view 0 shows the scene's source was matched by
        // ID rather than the first device being taken.
        rig.platform.videoDevices = {fakeDevice("cam0", "Camera A"),
                                     fakeDevice("cam1", "Camera B")};
        // The message names the scene as "Desk Only", the file name without its ".json" extension.
        const QString path = rig.dir.filePath("Desk Only.json");
        writeFile(path, scene(rig.dir.path()));

        AppDelegate delegate(rig.services());
        // The scene is set before launching, and it is expected to be loaded once
        // applicationDidFinishLaunching returns.
        delegate.setLaunchScene(path);
        delegate.applicationDidFinishLaunching();

        Studio *studio = delegate.studio();
        QVERIFY(delegate.window()->isVisible());
        QCOMPARE(studio->cameraIDs().value(0), QStringLiteral("cam1"));
        QCOMPARE(studio->viewNames().value(0), QStringLiteral("Desk"));
        QCOMPARE(studio->resolutions().value(0), QStringLiteral("1080p"));
        QCOMPARE(studio->message(),
                 QStringLiteral("Loaded scene: Desk Only. Open previews when ready."));
    }

    // A file that does not load says why in the window; the window opens.
    void badFileStillStarts_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("prefix");
        // The rows cover three failures, a missing file, unparseable text and a foreign format,
        // and all of them share the same message prefix.
        QTest::newRow("missing") << QByteArray() << "Scene was not loaded: ";
        QTest::newRow("not JSON") << QByteArray("{ not json") << "Scene was not loaded: ";
        QTest::newRow("another format")
            << QByteArray(R"({"format": "Other", "version": 2})") << "Scene was not loaded: ";
    }
    void badFileStillStarts()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, prefix);
        TakeRig rig;
        const QString path = rig.dir.filePath("scene.json");
        // For the "missing" row the content is null, so nothing is written and the path does not
        // exist.
        if (!content.isNull())
            writeFile(path, content);

        AppDelegate delegate(rig.services());
        delegate.setLaunchScene(path);
        delegate.applicationDidFinishLaunching();

        QVERIFY(delegate.window()->isVisible());
        // A scene that fails to load is reported through the studio's message, not as a QML error.
        QVERIFY(delegate.window()->errors().isEmpty());
        QVERIFY2(delegate.studio()->message().startsWith(prefix),
                 qPrintable(delegate.studio()->message()));
        QCOMPARE(delegate.studio()->phase(), Studio::Idle);
        // The studio is still idle with five empty camera IDs, so nothing from the bad file was
        // applied.
        QCOMPARE(delegate.studio()->cameraIDs(), QStringList(5, QString()));
    }
};

QTEST_MAIN(TestLaunchScene)
#include "tst_launch_scene.moc"
