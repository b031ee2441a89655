// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/saved_scene.h"
#include "studio/studio.h"
#include "support/fake_dialogs.h"
#include "support/fake_media_platform.h"
#include "support/studio_test_peer.h"

#include "scene_test_data.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// Prefix of every message a failed load ends with; the tests check that a message starts with it
// and that more text follows, because the rest often comes from the system.
const QString notLoaded = QStringLiteral("Scene was not loaded: ");
const QString notSaved = QStringLiteral("Scene was not saved: ");
// The text that follows either prefix when the scene has duplicate devices, so the same reason is
// expected both from a refused save and from a refused load.
const QString duplicate = QStringLiteral("This scene has duplicate devices or an audio input "
                                         "without a view. The current setup has not changed.");
// The reason given when a logo's Base64 decodes but the bytes do not give a picture. It covers a
// JPEG in place of a PNG and a PNG that claims a huge size.
const QString unreadableLogo =
    QStringLiteral("A saved logo could not be read. The current setup has not changed.");

// A studio with its fake platform and panels. The platform lists two
// cameras, two microphones and one display; the studio has listed them.
struct Rig
{
    // Tests edit these device lists after construction. The studio listed them once in the
    // constructor, so an edit only shows where the studio lists devices again.
    FakeMediaPlatform platform;
    FakeDialogs dialogs;
    // Declared last, so it is destroyed first, before the platform and dialogs that its services
    // point to.
    std::unique_ptr<Studio> studio;

    // Fills the fake platform before the studio exists, so the first listing already sees both
    // cameras, both microphones and display 7.
    Rig()
    {
        platform.videoDevices = {fakeDevice("cam-a", "Camera A"), fakeDevice("cam-b", "Camera B")};
        platform.audioDevices = {fakeDevice("mic-a", "Mic A"), fakeDevice("mic-b", "Mic B")};
        platform.screenList = {PlatformScreen{7, "Built-in"}};
        platform.mainDisplay = 7;
        // The services hold the addresses of this Rig's own members, so a studio made here is tied
        // to this Rig object.
        StudioServices services;
        services.platform = &platform;
        services.dialogs = &dialogs;
        studio = std::make_unique<Studio>(std::move(services));
        // Lists the devices once so the studio knows every ID that arrange and the loaded scenes
        // use.
        studio->refresh();
    }

    // A setup that uses every kind of view: camera with microphone, display,
    // empty view with logo settings, second camera with microphone, nothing.
    void arrange(const QString &destination)
    {
        Studio &s = *studio;
        // Views 2 and 4 get no camera and views 1 and 2 no microphone, so states show both "Not
        // selected" and loaded views.
        s.setCameraID(0, "cam-a");
        s.setMicID(0, "mic-a");
        // The display is chosen by its ID, 7, in the form "screen:7", as a camera would be.
        s.setCameraID(1, "screen:7");
        s.setCameraID(3, "cam-b");
        s.setMicID(3, "mic-b");
        s.setViewName(0, "Wide");
        // Spaces are kept so that writtenFile can show names are saved untrimmed.
        s.setViewName(1, "  Stage  ");
        // An empty name, saved as an empty string and not replaced.
        s.setViewName(2, "");
        // Slash and colon, characters that would matter if a name were used as a file name.
        s.setViewName(3, "Cam/Left:1");
        s.setResolution(0, "1080p");
        s.setResolution(1, "4K");
        s.setResolution(3, "1080p");
        // Only view 0 has an enabled logo with a picture, which is the one that gets a "png" key
        // when saved.
        s.setLogo(0, LogoOverlay(logoPicture(), "brand.png", LogoPosition::bottomLeft, 0.28, true));
        // Logo settings with no picture: saved without "png", position and width kept.
        s.setLogo(2, LogoOverlay(std::nullopt, "later", LogoPosition::center, 0.12, false));
        // A picture whose logo is disabled, of a size different from view 0's, so both pictures
        // must round-trip separately.
        s.setLogo(4, LogoOverlay(logoPicture(9, 3), "off.png", LogoPosition::topLeft, 0.18, false));
        s.setDestination(destination);
    }
};

// Everything observable about a studio except its message.
struct Snapshot
{
    // Values of every property Studio declares itself, keyed by property name.
    QVariantMap properties;
    QList<LogoOverlay> logos;
    // State that has no property: sizes of the recording lists, flags, and the log location.
    QVariantMap internals;

    // Starts at propertyOffset, so only properties declared by Studio are read and QObject's own
    // are left out. Skips "message" because every load or save writes it.
    explicit Snapshot(const Studio &studio)
    {
        const QMetaObject *meta = studio.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (QByteArray(property.name()) != "message")
                properties.insert(property.name(), property.read(&studio));
        }
        logos = studio.logos();
        // Lists are compared by size only. A missing log location becomes an empty string, so
        // absent and empty compare equal.
        internals = {{"recorders", studio.recorders().size()},
                     {"activeCaptures", studio.activeCaptures().size()},
                     {"pending", studio.pending().size()},
                     {"finished", studio.finished().size()},
                     {"failed", studio.failed()},
                     {"stopRequested", studio.stopRequested()},
                     {"recordingLogURL", studio.recordingLogURL().value_or(QString())}};
    }
    // Two snapshots are equal only if properties, logos and internals all match.
    bool operator==(const Snapshot &other) const
    {
        return properties == other.properties && logos == other.logos &&
               internals == other.internals;
    }
};

// Records which observable properties of a studio are written.
class ChangeWatch
{
public:
    // Attaches one QSignalSpy to every signal Studio declares (from methodOffset on). "Written"
    // here means the signal was emitted, whether or not the value changed.
    explicit ChangeWatch(Studio &studio)
    {
        const QMetaObject *meta = studio.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace_back(method.name(), std::make_unique<QSignalSpy>(&studio, method));
        }
    }
    // Names of signals emitted at least once, leaving out allowed; with an empty allowed every
    // emitted signal is listed.
    QStringList writtenExcept(const QString &allowed) const
    {
        QStringList written;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0 && name != allowed)
                written << name;
        }
        return written;
    }

private:
    // Spies are kept behind unique_ptr because QSignalSpy is a QObject and cannot be moved when
    // the vector grows.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

// True only if the file opened and every byte was written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unopenable file reads as empty, so tests compare contents rather than telling missing from
// empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not a JSON object gives an empty object, so later key checks fail as comparisons
// instead of crashing.
QJsonObject savedJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Lowers the largest file this process may write, so that writing fails on
// any file system and for any user; restores it when it goes out of scope.
class FileSizeLimit
{
public:
    // Ignores SIGXFSZ first: past the limit a write then fails with an error instead of the signal
    // ending the test process. Only the soft limit is lowered. In failedSave the existing file is
    // 22 bytes, so the limit is 32 bytes, far below any encoded scene.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse order: limit first, then the signal handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // Filled by getrlimit in the constructor and written back by the destructor.
    rlimit m_old = {};
    void (*m_oldHandler)(int) = nullptr;
};

// A picture that PNG cannot compress.
QImage noise(int width, int height, quint32 seed)
{
    // Each ARGB32 pixel is one 32-bit word, so fillRange over width words fills a scanline with
    // random colour and alpha. The same seed gives the same picture.
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), width);
    return image;
}

} // namespace

// All test functions share one temporary folder, removed when the object is destroyed, so each
// test uses file names of its own.
class TestSceneFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A saved scene of Rig::arrange, for loading.
    QString savedScene(const QString &name)
    {
        Rig rig;
        rig.arrange(m_dir.path());
        rig.studio->saveSceneTo(path(name));
        if (!rig.studio->message().startsWith("Scene saved: "))
            qFatal("could not save: %s", qPrintable(rig.studio->message()));
        return path(name);
    }

private slots:
    // Saves through the save panel in one studio and loads through the open panel in a fresh one.
    // It then checks the panel options, each setting, and the order of signals.
    void roundTrip()
    {
        Rig saving;
        const QString folder = path("takes");
        QVERIFY(QDir().mkpath(folder));
        saving.arrange(folder);
        // The fake panel answers the next request with this path.
        saving.dialogs.saveAnswers = {path("Studio A.json")};
        saving.studio->saveScene();

        QCOMPARE(saving.dialogs.saveRequests.size(), 1);
        const SavePanelOptions &save = saving.dialogs.saveRequests.constFirst();
        QCOMPARE(save.title, QStringLiteral("Save Orvendel scene"));
        QCOMPARE(save.proposedFileName, QStringLiteral("My Studio Scene.json"));
        QCOMPARE(save.nameFilters, QStringList{"JSON files (*.json)"});
        QVERIFY(save.canCreateDirectories);
        QCOMPARE(saving.studio->message(), QStringLiteral("Scene saved: Studio A"));

        Rig loading;
        const QString before = loading.studio->destination();
        // Proves that the later destination comparison comes from the load and is not the default.
        QVERIFY(before != folder);
        loading.dialogs.openAnswers = {path("Studio A.json")};
        // Records signal names in the order they are emitted.
        QStringList order;
        for (auto signal :
             {&Studio::cameraIDsChanged, &Studio::micIDsChanged, &Studio::viewNamesChanged,
              &Studio::logosChanged, &Studio::resolutionsChanged, &Studio::statesChanged,
              &Studio::destinationChanged, &Studio::messageChanged}) {
            // method is captured by value, since the lambda outlives this loop iteration.
            const QMetaMethod method = QMetaMethod::fromSignal(signal);
            connect(loading.studio.get(), signal, this,
                    [&order, method] { order << method.name(); });
        }
        loading.studio->loadScene();

        QCOMPARE(loading.dialogs.openRequests.size(), 1);
        const OpenPanelOptions &open = loading.dialogs.openRequests.constFirst();
        QCOMPARE(open.title, QStringLiteral("Load Orvendel scene"));
        QCOMPARE(open.nameFilters, QStringList{"JSON files (*.json)"});
        QVERIFY(open.canChooseFiles);
        QVERIFY(!open.canChooseDirectories);
        QVERIFY(!open.allowsMultipleSelection);

        const Studio &a = *saving.studio;
        const Studio &b = *loading.studio;
        QCOMPARE(b.cameraIDs(), a.cameraIDs());
        QCOMPARE(b.micIDs(), a.micIDs());
        QCOMPARE(b.viewNames(), a.viewNames());
        QCOMPARE(b.resolutions(), a.resolutions());
        QCOMPARE(b.destination(), folder);
        for (int view = 0; view < Studio::viewCount; ++view) {
            const LogoOverlay &saved = a.logos().at(view);
            const LogoOverlay &loaded = b.logos().at(view);
            QCOMPARE(loaded.name, saved.name);
            QCOMPARE(loaded.position, saved.position);
            QCOMPARE(loaded.widthFraction, saved.widthFraction);
            QCOMPARE(loaded.enabled, saved.enabled);
            QCOMPARE(loaded.image.has_value(), saved.image.has_value());
            if (saved.image)
                QCOMPARE(loaded.image->convertToFormat(QImage::Format_ARGB32), *saved.image);
        }
        // Views with a saved camera or display ask for previews; views 2 and 4 have none.
        QCOMPARE(b.states(),
                 (QStringList{"Scene loaded; open previews", "Scene loaded; open previews",
                              "Not selected", "Scene loaded; open previews", "Not selected"}));
        QCOMPARE(b.message(), QStringLiteral("Loaded scene: Studio A. Open previews when ready."));
        QCOMPARE(b.phaseName(), QStringLiteral("idle"));
        // The device listing announces its count message first.
        QCOMPARE(order, (QStringList{"messageChanged", "cameraIDsChanged", "micIDsChanged",
                                     "viewNamesChanged", "logosChanged", "resolutionsChanged",
                                     "statesChanged", "destinationChanged", "messageChanged"}));
    }

    // Reads the saved JSON back to check keys, stored names and how absent devices are described.
    void writtenFile()
    {
        Rig rig;
        rig.arrange(m_dir.path());
        rig.studio->setMicID(4, "mic-gone"); // a microphone that is no longer listed
        // An unlisted camera: its view's source name becomes "Unknown source", and its
        // microphone's name "No audio", while the audio ID is still written.
        rig.studio->setCameraID(4, "cam-gone");
        rig.studio->saveSceneTo(path("written.json"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Scene saved: written"));

        const QJsonObject scene = savedJson(path("written.json"));
        QCOMPARE(scene.value("format").toString(), QStringLiteral("Tarnwick.Scene"));
        QCOMPARE(scene.value("version").toInteger(), 2);
        // No view resolution is used here; "1080p" is the scene-wide value the studio writes.
        QCOMPARE(scene.value("quality").toString(), QStringLiteral("1080p"));
        QCOMPARE(scene.value("destinationPath").toString(), m_dir.path());
        const QJsonArray perspectives = scene.value("perspectives").toArray();
        QCOMPARE(perspectives.size(), 5);
        // Returns an empty string for a missing key or a value that is not a string.
        const auto at = [&](int view, const char *key) {
            return perspectives.at(view)[key].toString();
        };
        QCOMPARE(at(1, "name"), QStringLiteral("  Stage  "));
        QCOMPARE(at(2, "name"), QString());
        QCOMPARE(at(0, "sourceName"), QStringLiteral("Camera A"));
        // The display's name is built with number 1, not its ID 7, its name, and a main mark
        // because mainDisplay is 7.
        QCOMPARE(at(1, "sourceName"), QStringLiteral("Screen 1: Built-in \u00b7 Main"));
        QCOMPARE(at(2, "sourceName"), QStringLiteral("Unknown source"));
        QCOMPARE(at(4, "sourceName"), QStringLiteral("Unknown source"));
        QCOMPARE(at(0, "audioName"), QStringLiteral("Mic A"));
        QCOMPARE(at(1, "audioName"), QStringLiteral("No audio"));
        QCOMPARE(at(3, "audioName"), QStringLiteral("Mic B"));
        QCOMPARE(at(4, "audioName"), QStringLiteral("No audio"));
        QCOMPARE(at(4, "audioID"), QStringLiteral("mic-gone"));
        for (int view = 0; view < 5; ++view)
            QCOMPARE(at(view, "resolution"), rig.studio->resolutions().at(view));
        // Only a logo with a picture carries "png"; view 2's settings are saved without one.
        QVERIFY(perspectives.at(0)["logo"].toObject().contains("png"));
        QVERIFY(!perspectives.at(2)["logo"].toObject().contains("png"));
        QCOMPARE(perspectives.at(2)["logo"]["position"].toString(), QStringLiteral("Center"));
        QCOMPARE(perspectives.at(2)["logo"]["widthFraction"].toDouble(), 0.12);
    }

    // The name in the message drops only the last extension: "My.Studio.Scene.json" keeps its
    // inner dots, a name without an extension is kept, and ".scene" is not cut down to nothing.
    void savedName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("extension") << "Studio.json"
                                   << "Scene saved: Studio";
        QTest::newRow("dots in name") << "My.Studio.Scene.json"
                                      << "Scene saved: My.Studio.Scene";
        QTest::newRow("no extension") << "plain"
                                      << "Scene saved: plain";
        QTest::newRow("hidden file") << ".scene"
                                     << "Scene saved: .scene";
    }

    // Uses a Rig without arrange, so even the default setup can be saved.
    void savedName()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        Rig rig;
        rig.studio->saveSceneTo(path(file));
        QCOMPARE(rig.studio->message(), message);
        QVERIFY(QFileInfo::exists(path(file)));
    }

    // Each row lists the devices still present when the scene is loaded. States and message show
    // which views lost their camera, display or microphone.
    void unavailableDevices_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QStringList>("microphones");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("message");

        const QString loaded = "Scene loaded; open previews";
        // Nothing lost: the three views with a source are loaded, and the message only asks to
        // open previews.
        QTest::newRow("all present")
            << QStringList{"cam-a", "cam-b"} << QStringList{"mic-a", "mic-b"} << true
            << QStringList{loaded, loaded, "Not selected", loaded, "Not selected"}
            << "Loaded scene: saved. Open previews when ready.";
        // View numbers in messages count from 1, so the first perspective is "View 1".
        QTest::newRow("camera unplugged, microphone present")
            << QStringList{"cam-b"} << QStringList{"mic-a", "mic-b"} << true
            << QStringList{"Unavailable saved source: Camera A", loaded, "Not selected", loaded,
                           "Not selected"}
            << "Loaded scene: saved. Reconnect or reselect unavailable devices in View 1. Open "
               "previews when "
               "ready.";
        // Camera and microphone of the fourth perspective are gone, and both appear in one state.
        QTest::newRow("camera and microphone gone")
            << QStringList{"cam-a"} << QStringList{"mic-a"} << true
            << QStringList{loaded, loaded, "Not selected",
                           "Unavailable saved source: Camera B; audio: Mic B", "Not selected"}
            << "Loaded scene: saved. Reconnect or reselect unavailable devices in View 4. Open "
               "previews when "
               "ready.";
        // With no microphones and no display, View 1 lacks only its audio, View 2 its display, and
        // View 4 its audio. The message lists all three in order.
        QTest::newRow("only microphones gone, display gone")
            << QStringList{"cam-a", "cam-b"} << QStringList{} << false
            << QStringList{"Unavailable saved audio: Mic A",
                           "Unavailable saved source: Screen 1: Built-in \u00b7 Main",
                           "Not selected", "Unavailable saved audio: Mic B", "Not selected"}
            << "Loaded scene: saved. Reconnect or reselect unavailable devices in View 1, View 2, "
               "View 4. Open "
               "previews when ready.";
    }

    void unavailableDevices()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QStringList, microphones);
        QFETCH(bool, display);
        QFETCH(QStringList, states);
        QFETCH(QString, message);
        // Saved by a studio that saw every device.
        const QString file = savedScene("saved.json");

        // The studio listed every device before; the platform has lost some
        // since, and loading matches the scene against what is present now.
        Rig rig;
        // Keeps only devices whose ID is listed, in their original order.
        const auto keep = [](const QList<CaptureDevicePtr> &devices, const QStringList &ids) {
            QList<CaptureDevicePtr> kept;
            for (const auto &device : devices) {
                if (ids.contains(device->uniqueID()))
                    kept << device;
            }
            return kept;
        };
        rig.platform.videoDevices = keep(rig.platform.videoDevices, cameras);
        rig.platform.audioDevices = keep(rig.platform.audioDevices, microphones);
        // Dropping the only screen makes "screen:7" unavailable.
        if (!display)
            rig.platform.screenList.clear();
        rig.studio->loadSceneFrom(file);

        QCOMPARE(rig.studio->states(), states);
        QCOMPARE(rig.studio->message(), message);
        // Saved identifiers are kept, present or not.
        QCOMPARE(rig.studio->cameraIDs(), (QStringList{"cam-a", "screen:7", "", "cam-b", ""}));
        // Microphone IDs are kept too, even when no microphone is listed.
        QCOMPARE(rig.studio->micIDs(), (QStringList{"mic-a", "", "", "mic-b", ""}));
        // cameras() now matches the shortened platform list, which shows that loading listed
        // devices again.
        QCOMPARE(rig.studio->cameras().size(), cameras.size());
    }

    // A perspective with no resolution, or null, takes the scene's "quality": views 0 and 2 become
    // 4K like view 1, and views 3 and 4 keep 1080p.
    void missingResolutionTakesQuality()
    {
        QJsonObject scene = validSceneJson();
        // withValueAt returns a QJsonValue, so each step turns it back into an object.
        scene = withValueAt(scene, {"quality"}, "4K").toObject();
        scene = withValueAt(scene, {"perspectives", "0", "resolution"},
                            QJsonValue(QJsonValue::Undefined))
                    .toObject();
        scene =
            withValueAt(scene, {"perspectives", "2", "resolution"}, QJsonValue(QJsonValue::Null))
                .toObject();
        QVERIFY(writeFile(path("quality.json"), QJsonDocument(scene).toJson()));
        Rig rig;
        rig.studio->loadSceneFrom(path("quality.json"));
        // Only the start is fixed here; what follows depends on the device checks.
        QVERIFY2(rig.studio->message().startsWith("Loaded scene: quality."),
                 qPrintable(rig.studio->message()));
        QCOMPARE(rig.studio->resolutions(), (QStringList{"4K", "4K", "4K", "1080p", "1080p"}));
    }

    // Destination folders a load cannot use. "FILE" stands for a real file the test creates.
    void unusableFolderKeepsDestination_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("does not exist") << "/nonexistent/orvendel/takes";
        QTest::newRow("a file") << "FILE";
        QTest::newRow("empty") << "";
    }

    // The scene loads, but its folder is refused: the destination keeps its value and no change is
    // signalled.
    void unusableFolderKeepsDestination()
    {
        QFETCH(QString, folder);
        if (folder == "FILE") {
            folder = path("not-a-folder");
            QVERIFY(writeFile(folder, "x"));
        }
        QJsonObject scene = withValueAt(validSceneJson(), {"destinationPath"}, folder).toObject();
        QVERIFY(writeFile(path("elsewhere.json"), QJsonDocument(scene).toJson()));
        Rig rig;
        // Removing cam-a adds a device note, which shows the folder note comes after the device
        // note and before the previews note.
        rig.platform.videoDevices.removeFirst(); // cam-a
        const QString before = rig.studio->destination();
        QSignalSpy destination(rig.studio.get(), &Studio::destinationChanged);
        rig.studio->loadSceneFrom(path("elsewhere.json"));
        QCOMPARE(rig.studio->destination(), before);
        // No destinationChanged at all, not even one with the same value.
        QCOMPARE(destination.count(), 0);
        QCOMPARE(
            rig.studio->message(),
            QStringLiteral(
                "Loaded scene: elsewhere. Reconnect or reselect unavailable devices in View 1. "
                "Saved recording folder is unavailable; current save location kept. Open "
                "previews when ready."));
        // The absent camera's ID is still taken from the scene.
        QCOMPARE(rig.studio->cameraIDs().at(0), QStringLiteral("cam-a"));
    }

    // Every phase except idle, in which loading is refused.
    void loadNeedsIdle_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char *phase :
             {"opening", "preview", "countdown", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase;
    }

    // Both ways in, the panel and a direct path, must be refused outside idle and leave the studio
    // as it was.
    void loadNeedsIdle()
    {
        QFETCH(QString, phase);
        const QString file = savedScene("guarded.json");
        Rig rig;
        // The test peer sets the phase directly, without running the steps that would lead to it.
        StudioTestPeer{*rig.studio}.setPhase(phase);
        const Snapshot before(*rig.studio);
        rig.dialogs.openAnswers = {file};
        rig.studio->loadScene();
        // The refusal comes before any open panel is shown.
        QVERIFY(rig.dialogs.openRequests.isEmpty());
        QCOMPARE(rig.studio->message(),
                 QStringLiteral("Choose Change setup before loading a scene."));
        rig.studio->loadSceneFrom(file); // the command line's way in
        // The direct path gives the same message and reads nothing.
        QCOMPARE(rig.studio->message(),
                 QStringLiteral("Choose Change setup before loading a scene."));
        // Apart from the message, nothing differs from before the two attempts.
        QVERIFY(Snapshot(*rig.studio) == before);
    }

    // Saving is allowed in idle and preview only; "starting" is tested here as well.
    void saveGuard_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("saves");
        for (const char *phase :
             {"opening", "countdown", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase << false;
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("preview") << "preview" << true;
    }

    void saveGuard()
    {
        QFETCH(QString, phase);
        QFETCH(bool, saves);
        Rig rig;
        rig.arrange(m_dir.path());
        StudioTestPeer{*rig.studio}.setPhase(phase);
        // Kept so a refused save can be shown to leave the message as it was.
        const QString message = rig.studio->message();
        const QString file = path("guard-" + phase + ".json");
        rig.dialogs.saveAnswers = {file};
        rig.studio->saveScene();
        QCOMPARE(rig.dialogs.saveRequests.size(), saves ? 1 : 0);
        QCOMPARE(QFileInfo::exists(file), saves);
        // A refused save shows no panel, writes no file, and leaves the message unchanged.
        QCOMPARE(rig.studio->message(), saves ? "Scene saved: guard-" + phase : message);
    }

    // No answers are queued for the panels, which this test treats as cancelling both. Neither
    // state nor any signal may change.
    void cancelledPanelsChangeNothing()
    {
        Rig rig;
        rig.arrange(m_dir.path());
        const Snapshot before(*rig.studio);
        const QString message = rig.studio->message();
        ChangeWatch watch(*rig.studio);
        rig.studio->saveScene();
        rig.studio->loadScene();
        QCOMPARE(rig.dialogs.saveRequests.size(), 1);
        QCOMPARE(rig.dialogs.openRequests.size(), 1);
        QVERIFY(Snapshot(*rig.studio) == before);
        QCOMPARE(rig.studio->message(), message);
        // Nothing is allowed here, so even messageChanged must not have been emitted.
        QCOMPARE(watch.writtenExcept({}), QStringList());
    }

    void failedSave_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("expected"); // empty: only the prefix is fixed
        QTest::newRow("same camera twice") << "duplicate" << notSaved + duplicate;
        QTest::newRow("unknown resolution")
            << "resolution" << notSaved + "Choose a compatible Orvendel scene file.";
        QTest::newRow("logo that cannot be encoded")
            << "logo" << notSaved + "Could not encode a scene logo.";
        // The reason for a failed write comes from the system, so only the prefix is checked.
        QTest::newRow("write fails") << "write" << QString();
    }

    // Each row makes saving fail over an existing file. The file must keep its contents, no other
    // entry may appear beside it, and the studio must not change.
    void failedSave()
    {
        QFETCH(QString, problem);
        QFETCH(QString, expected);
        // A folder of its own, so the entry list sees only what this test and the save made.
        QTemporaryDir folder;
        const QString file = folder.filePath("existing.json");
        // 22 bytes, which sets the write limit below to 32 bytes.
        const QByteArray original = "{\"previous\": \"scene\"}\n";
        QVERIFY(writeFile(file, original));

        Rig rig;
        rig.arrange(m_dir.path());
        // cam-a in both view 0 and view 4.
        if (problem == "duplicate")
            rig.studio->setCameraID(4, "cam-a");
        else if (problem == "resolution")
            rig.studio->setResolution(0, "8K");
        else if (problem == "logo")
            rig.studio->setLogo(2,
                                LogoOverlay(QImage(), "empty", LogoPosition::topLeft, 0.18, true));
        // Taken after the problem is set up, so only the save's own effects are compared.
        const Snapshot before(*rig.studio);
        {
            // The limit is kept to this block and restored before the file is read back.
            std::optional<FileSizeLimit> limit;
            if (problem == "write")
                limit.emplace(original.size() + 10);
            rig.studio->saveSceneTo(file);
        }
        QVERIFY2(rig.studio->message().startsWith(notSaved), qPrintable(rig.studio->message()));
        QVERIFY(rig.studio->message().size() > notSaved.size());
        if (!expected.isEmpty())
            QCOMPARE(rig.studio->message(), expected);
        // Neither the contents nor any temporary or partial file, hidden ones included, may be
        // left behind.
        QCOMPARE(readFile(file), original);
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"existing.json"});
        // A failed save changes nothing but the message.
        QVERIFY(Snapshot(*rig.studio) == before);
    }

    void saveToUnusableLocation_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("a folder") << "FOLDER";
        QTest::newRow("in a missing folder") << "missing/scene.json";
        QTest::newRow("below a file") << "file/scene.json";
    }

    void saveToUnusableLocation()
    {
        QFETCH(QString, target);
        QTemporaryDir folder;
        // "FOLDER" is itself the save target in the first row. "file" is a regular file that the
        // third row's path runs through.
        QVERIFY(QDir(folder.path()).mkdir("FOLDER"));
        QVERIFY(writeFile(folder.filePath("file"), "keep"));
        Rig rig;
        rig.studio->saveSceneTo(folder.filePath(target));
        QVERIFY2(rig.studio->message().startsWith(notSaved), qPrintable(rig.studio->message()));
        QVERIFY(rig.studio->message().size() > notSaved.size());
        // Neither the folder nor the file in the way may be replaced or changed.
        QVERIFY(QFileInfo(folder.filePath("FOLDER")).isDir());
        QCOMPARE(readFile(folder.filePath("file")), QByteArray("keep"));
    }

    void tooLargeToSave()
    {
        // An encoded scene of more than 67,108,864 bytes is not written. A
        // long view name gets there far faster than logos of that size would;
        // control characters, written as six-byte escapes, faster still.
        Rig rig;
        // A logo that PNG cannot shrink, so the small file already has some size.
        rig.studio->setLogo(0, LogoOverlay(noise(64, 64, 1), "noise.png", LogoPosition::topLeft));
        rig.studio->saveSceneTo(path("small.json"));
        // Bytes of everything except view name 2, on the basis that each character of that name
        // takes one byte in the file.
        const qint64 base =
            QFileInfo(path("small.json")).size() - rig.studio->viewNames().at(2).size();

        // The bytes the new name must take for the file to end one byte over the limit. Six-byte
        // escapes fill wanted / 6, and 'x' the rest: for wanted 13 that is two control characters,
        // 12 bytes, plus one 'x'.
        const qint64 wanted = SavedScene::maximumFileSize - base + 1;
        rig.studio->setViewName(2, QString(wanted / 6, QChar(1)) + QString(wanted % 6, 'x'));
        // An existing file whose contents must survive the refused save.
        QVERIFY(writeFile(path("large.json"), "old"));
        rig.studio->saveSceneTo(path("large.json"));
        QCOMPARE(rig.studio->message(),
                 notSaved + "The scene is too large. Choose smaller PNG logos and try again.");
        QCOMPARE(readFile(path("large.json")), QByteArray("old"));
    }

    void fileOfExactlyTheLimitIsRead()
    {
        // 67,108,864 zero bytes: read in full and then refused as JSON, not
        // refused for its size.
        QFile file(path("limit.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Extends the empty file to the exact limit with zero bytes, without writing them.
        QVERIFY(file.resize(SavedScene::maximumFileSize));
        file.close();
        Rig rig;
        rig.studio->loadSceneFrom(path("limit.json"));
        QVERIFY(rig.studio->message().startsWith(notLoaded));
        // The message must not be the size refusal, so a file of exactly the limit is read.
        QVERIFY(rig.studio->message() != notLoaded + "This scene file is too large.");
        // Removes the large file from the shared folder as soon as the test ends.
        QFile::remove(path("limit.json"));
    }

    // Whatever a file holds, a load ends in one message and a studio that is
    // exactly as it was: nothing written but the message, devices not even
    // listed again.
    void badInput_data()
    {
        QTest::addColumn<QString>("kind"); // how the path is made
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: only the prefix is fixed

        // The valid scene as text, cut or edited by several rows.
        const QByteArray valid = QJsonDocument(validSceneJson()).toJson();
        QTest::newRow("empty file") << "file" << QByteArray() << QString();
        // Cuts at a share of the bytes, with integer division: 50% of 1001 bytes keeps 500.
        for (int percent : {1, 10, 50, 90, 99})
            QTest::addRow("truncated at %d%%", percent)
                << "file" << valid.left(valid.size() * percent / 100) << QString();
        QTest::newRow("not JSON") << "file" << QByteArray("Tarnwick.Scene version 2") << QString();
        QTest::newRow("array at top") << "file" << QByteArray("[]")
                                      << notLoaded + "The scene file does not hold a JSON object.";
        // 200,000 open brackets, nested far deeper than any scene.
        QTest::newRow("deep nesting") << "file" << QByteArray(200000, '[') << QString();
        // 50,000 nested objects under a key the scene does not use.
        QTest::newRow("deep nesting in unknown key")
            << "file" << QByteArray("{\"x\":").repeated(50000) + "1" + QByteArray(50000, '}')
            << QString();

        // Each key path, paired with how the message names it: dots between keys, indices in
        // brackets.
        const QList<std::pair<QString, QString>> keys{
            {"format", "format"},
            {"version", "version"},
            {"quality", "quality"},
            {"destinationPath", "destinationPath"},
            {"perspectives", "perspectives"},
            {"perspectives/1", "perspectives[1]"},
            {"perspectives/3/name", "perspectives[3].name"},
            {"perspectives/3/sourceID", "perspectives[3].sourceID"},
            {"perspectives/3/sourceName", "perspectives[3].sourceName"},
            {"perspectives/3/audioID", "perspectives[3].audioID"},
            {"perspectives/3/audioName", "perspectives[3].audioName"},
            {"perspectives/3/resolution", "perspectives[3].resolution"},
            {"perspectives/3/logo", "perspectives[3].logo"},
            {"perspectives/0/logo/png", "perspectives[0].logo.png"},
            {"perspectives/3/logo/name", "perspectives[3].logo.name"},
            {"perspectives/3/logo/position", "perspectives[3].logo.position"},
            {"perspectives/3/logo/widthFraction", "perspectives[3].logo.widthFraction"},
            {"perspectives/3/logo/enabled", "perspectives[3].logo.enabled"},
        };
        // An array in place of each value; for "perspectives", which is an array itself, an
        // object.
        for (const auto &[key, where] : keys) {
            // A value that no key accepts, and for strings a number.
            QTest::addRow("%s as array", qPrintable(key))
                << "file"
                << (key == "perspectives" ? sceneBytesWith(key, QJsonObject())
                                          : sceneBytesWith(key, QJsonArray{1}))
                << notLoaded + "The scene file has a value of the wrong type for \"" + where +
                       "\".";
        }
        QTest::newRow("name as number")
            << "file" << sceneBytesWith("perspectives/3/name", 12)
            << notLoaded + "The scene file has a value of the wrong type for "
                           "\"perspectives[3].name\".";
        QTest::newRow("enabled as string")
            << "file" << sceneBytesWith("perspectives/3/logo/enabled", "true")
            << notLoaded + "The scene file has a value of the wrong type for "
                           "\"perspectives[3].logo.enabled\".";
        QTest::newRow("missing logo")
            << "file" << sceneBytesWith("perspectives/3/logo", QJsonValue(QJsonValue::Undefined))
            << notLoaded + "The scene file has no value for \"perspectives[3].logo\".";
        // 2.5 is not a whole number, so it is the wrong type, not just an unknown version.
        QTest::newRow("version 2.5")
            << "file" << sceneBytesWith("version", 2.5)
            << notLoaded + "The scene file has a value of the wrong type for \"version\".";
        QTest::newRow("version 1e300")
            << "file" << sceneBytesWith("version", 1e300)
            << notLoaded + "The scene file has a value of the wrong type for \"version\".";
        // 2^53 is a whole number, so its type is accepted and only the version is refused.
        QTest::newRow("version 2^53") << "file" << sceneBytesWith("version", qint64(1) << 53)
                                      << notLoaded + "Choose a compatible Orvendel scene file.";
        // 1e308 is a valid number, so the type is accepted and the setting is refused instead.
        QTest::newRow("width 1e308")
            << "file" << sceneBytesWith("perspectives/3/logo/widthFraction", 1e308)
            << notLoaded + "This scene contains unsupported logo settings.";
        // Text edits: 1e999 does not fit in a double, so only the prefix is fixed.
        QTest::newRow("version 1e999 in text")
            << "file" << QByteArray(valid).replace("\"version\": 2", "\"version\": 1e999")
            << QString();
        QTest::newRow("width -1e999 in text")
            << "file"
            << QByteArray(valid).replace("\"widthFraction\": 0.28", "\"widthFraction\": -1e999")
            << QString();
        // Removing the fifth perspective leaves four, refused as incompatible.
        QTest::newRow("four perspectives")
            << "file" << sceneBytesWith("perspectives/4", QJsonValue(QJsonValue::Undefined))
            << notLoaded + "Choose a compatible Orvendel scene file.";
        // The second perspective's source becomes cam-a, already used by the first.
        QTest::newRow("same camera twice")
            << "file" << sceneBytesWith("perspectives/1/sourceID", "cam-a")
            << notLoaded + duplicate;
        // Positions are matched with their case: "top left" is refused.
        QTest::newRow("position lower case")
            << "file" << sceneBytesWith("perspectives/4/logo/position", "top left")
            << notLoaded + "This scene contains unsupported logo settings.";
        QTest::newRow("invalid Base64")
            << "file" << sceneBytesWith("perspectives/2/logo/png", "not base64!")
            << notLoaded + "The scene file has data that is not valid Base64 for "
                           "\"perspectives[2].logo.png\".";
        // Valid Base64 whose bytes are a JPEG, not a PNG.
        QTest::newRow("JPEG as png")
            << "file"
            << sceneBytesWith("perspectives/2/logo/png",
                              QString::fromLatin1(encoded(logoPicture(), "JPG").toBase64()))
            << notLoaded + unreadableLogo;
        // Must be refused without allocating 100000 × 100000 × 4 = 40,000,000,000 bytes.
        QTest::newRow("PNG claiming 100000 x 100000")
            << "file"
            << sceneBytesWith("perspectives/4/logo/png",
                              QString::fromLatin1(pngClaimingSize(100000, 100000).toBase64()))
            << notLoaded + unreadableLogo;
        // A file one byte over the limit, made by badInput.
        QTest::newRow("one byte over the limit")
            << "sparse" << QByteArray() << notLoaded + "This scene file is too large.";
        QTest::newRow("a folder") << "folder" << QByteArray()
                                  << notLoaded + "The chosen item is a folder, not a scene file.";
        // For a missing file the system's own reason follows the prefix.
        QTest::newRow("missing file")
            << "missing" << QByteArray() << notLoaded + "No such file or directory";
        // A named pipe has no fixed length, and it is refused as not a regular file.
        QTest::newRow("a pipe") << "fifo" << QByteArray()
                                << notLoaded + "The chosen item is not a regular file.";
        // An endless device, refused the same way; skipped where it is absent.
        QTest::newRow("a device") << "/dev/zero" << QByteArray()
                                  << notLoaded + "The chosen item is not a regular file.";
        // Only the prefix is fixed; the reason depends on the system.
        QTest::newRow("a file that cannot be read")
            << "/proc/self/mem" << QByteArray() << QString();
        // Two links pointing at each other, so the path cannot be resolved.
        QTest::newRow("a symbolic link loop") << "loop" << QByteArray() << QString();
    }

    // Builds the item named by kind, then loads it into an arranged studio. The load must fail
    // with one message and leave the studio and its signals untouched.
    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);

        QTemporaryDir folder;
        // The default path; for "missing" nothing is created there.
        QString file = folder.filePath("bad.json");
        if (kind == "file") {
            QVERIFY(writeFile(file, bytes));
        } else if (kind == "sparse") {
            QFile sparse(file);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // One byte past the limit, made without writing any data.
            QVERIFY(sparse.resize(SavedScene::maximumFileSize + 1));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == "loop") {
            // Each link names the other, so resolving either one loops.
            QVERIFY(QFile::link(folder.filePath("other.json"), file));
            QVERIFY(QFile::link(file, folder.filePath("other.json")));
        } else if (kind.startsWith('/')) {
            file = kind;
            if (!QFileInfo::exists(file))
                QSKIP("not available here");
        } else {
            // Any other kind must be "missing", so a misspelled row fails instead of testing
            // nothing.
            QCOMPARE(kind, QStringLiteral("missing"));
        }

        Rig rig;
        rig.arrange(m_dir.path());
        // Devices that only a new listing would bring in: a load that lists
        // devices before it has checked everything shows up here.
        rig.platform.videoDevices << fakeDevice("cam-new", "New camera");
        // A new listing would also lose the display and change view 1's state.
        rig.platform.screenList.clear();
        // Taken after the platform edits, so only changes made by the load are compared.
        const Snapshot before(*rig.studio);
        ChangeWatch watch(*rig.studio);

        rig.studio->loadSceneFrom(file);

        const QString message = rig.studio->message();
        QVERIFY2(message.startsWith(notLoaded), qPrintable(message));
        QVERIFY(message.size() > notLoaded.size());
        if (!expected.isEmpty())
            QCOMPARE(message, expected);
        QVERIFY(Snapshot(*rig.studio) == before);
        // Only the message may have been signalled.
        QCOMPARE(watch.writtenExcept("messageChanged"), QStringList());
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSceneFiles)
#include "tst_scene_files.moc"
