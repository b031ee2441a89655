// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving the setup to a scene file and loading it back.
#include "studio/studio.h"

#include "platform/dialogs.h"
#include "platform/logging.h"
#include "scene/saved_scene.h"
#include "scene/scene_codec.h"
#include "scene/scene_file.h"
#include "scene/scene_validation.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace orvendel {

namespace {

// One filter list shared by the save and open panels, so both offer the same JSON choice.
const QStringList sceneFilters{QStringLiteral("JSON files (*.json)")};

// The file's name without its last extension; a name that only starts with a
// dot has no extension.
QString nameWithoutExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character splits the name: "My Studio Scene.json" gives "My
    // Studio Scene", "a.b.json" gives "a.b", and ".json" stays ".json".
    return dot > 0 ? name.left(dot) : name;
}

// Empty paths are refused before QFileInfo is asked; the folder must exist, be a directory and be
// writable. loadSceneFrom uses this to decide whether to take the saved recording folder.
bool usableFolder(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isDir() && info.isWritable();
}

} // namespace

void Studio::saveScene()
{
    // Unlike loadScene, a setup that cannot be edited stops the save with no message.
    if (!setupEditable())
        return;
    if (!m_services.dialogs)
        return;
    SavePanelOptions options;
    options.title = QStringLiteral("Save Orvendel scene");
    options.proposedFileName = QStringLiteral("My Studio Scene.json");
    options.nameFilters = sceneFilters;
    options.canCreateDirectories = true;
    const auto chosen = m_services.dialogs->runSavePanel(options);
    // A canceled panel gives no value; an empty path is treated the same, so nothing is written
    // and no message is set.
    if (!chosen || chosen->isEmpty())
        return;
    // saveSceneTo checks setupEditable again, so it can also be called directly with a path.
    saveSceneTo(*chosen);
}

void Studio::saveSceneTo(const QString &path)
{
    if (!setupEditable())
        return;

    // Returns void, so "return failed(...)" both reports and ends the save; each check that uses
    // it runs before writeSceneFile.
    const auto failed = [this](const CaptureFailure &failure) {
        qCInfo(lcScene) << "scene not saved:" << failure.message;
        setMessage(QStringLiteral("Scene was not saved: ") + failure.message);
    };

    SavedScene scene;
    // The scene-wide quality is view 0's resolution; each perspective also keeps its own, and
    // loading falls back to this one only when a perspective has none.
    scene.quality = viewAt(0).resolution;
    scene.destinationPath = m_destination;
    for (int view = 0; view < viewCount; ++view) {
        const View &current = viewAt(view);
        auto logo = SavedLogo::fromOverlay(current.logo);
        // A logo that cannot be put into saved form stops the whole save before any file is
        // touched.
        if (!logo)
            return failed(logo.failure());
        const QString &micID = current.micID;
        // A mic ID that matches no current microphone gives no device, so the saved name becomes
        // "No audio" while the ID itself is still saved.
        const CaptureDevicePtr mic = micID.isEmpty() ? nullptr : findDevice(m_microphones, micID);
        SavedPerspective perspective;
        perspective.name = current.viewName;
        perspective.sourceID = current.sourceID;
        perspective.sourceName = sourceName(view);
        perspective.audioID = micID;
        perspective.audioName = mic ? mic->localizedName() : QStringLiteral("No audio");
        perspective.resolution = current.resolution;
        perspective.logo = std::move(logo.value());
        scene.perspectives.append(std::move(perspective));
    }
    // The same validate() call that loadSceneFrom makes, run here before encoding.
    if (const auto invalid = validate(scene))
        return failed(*invalid);

    const QByteArray data = encodeScene(scene);
    // The limit applies to the encoded bytes, so it covers the embedded logo images; a scene over
    // it is never written.
    if (data.size() > SavedScene::maximumFileSize) {
        return failed(CaptureFailure{
            QStringLiteral("The scene is too large. Choose smaller PNG logos and try again.")});
    }
    if (const auto notWritten = writeSceneFile(path, data))
        return failed(*notWritten);

    // The message names the file without its extension, e.g. "Scene saved: My Studio Scene".
    setMessage(QStringLiteral("Scene saved: ") + nameWithoutExtension(path));
}

void Studio::loadScene()
{
    if (locked()) {
        setMessage(QStringLiteral("Choose Change setup before loading a scene."));
        return;
    }
    if (!m_services.dialogs)
        return;
    OpenPanelOptions options;
    options.title = QStringLiteral("Load Orvendel scene");
    options.nameFilters = sceneFilters;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    const auto chosen = m_services.dialogs->runOpenPanel(options);
    if (!chosen || chosen->isEmpty())
        return;
    loadSceneFrom(*chosen);
}

// refused when locked, notLoaded when any read, decode, validation or logo step fails, loaded
// otherwise.
Studio::SceneLoad Studio::loadSceneFrom(const QString &path)
{
    if (locked()) {
        setMessage(QStringLiteral("Choose Change setup before loading a scene."));
        return SceneLoad::refused;
    }

    // Returns notLoaded, so "return failed(...)" hands the caller the result.
    const auto failed = [this](const CaptureFailure &failure) {
        qCInfo(lcScene) << "scene not loaded:" << failure.message;
        setMessage(QStringLiteral("Scene was not loaded: ") + failure.message);
        return SceneLoad::notLoaded;
    };

    // Every check comes before the first change, so a file that fails leaves
    // the setup exactly as it was.
    const auto data = readSceneFile(path);
    if (!data)
        return failed(data.failure());
    const auto decoded = decodeScene(data.value());
    if (!decoded)
        return failed(decoded.failure());
    const SavedScene &scene = decoded.value();
    if (const auto invalid = validate(scene))
        return failed(*invalid);
    QList<LogoOverlay> logos;
    for (const auto &perspective : scene.perspectives) {
        // Logos are restored into a list in perspective order before anything changes, so a bad
        // logo fails the load with the setup untouched.
        auto logo = perspective.logo.restored();
        if (!logo)
            return failed(logo.failure());
        logos.append(std::move(logo.value()));
    }

    // Match the scene against the devices present now.
    refresh();

    QStringList states;
    QStringList unavailableViews;
    // Reads the saved perspective at each view index, so view n of the scene goes to view n of the
    // studio.
    for (int view = 0; view < viewCount; ++view) {
        const SavedPerspective &perspective = scene.perspectives.at(view);
        QStringList problems;
        // An empty source ID means the view was Off; there is nothing to look for.
        if (!perspective.sourceID.isEmpty()) {
            // A source counts as present if a camera with that unique ID exists or a screen's id()
            // equals it.
            const bool present =
                findDevice(m_cameras, perspective.sourceID) ||
                std::any_of(m_screens.cbegin(), m_screens.cend(), [&](const ScreenChoice &screen) {
                    return screen.id() == perspective.sourceID;
                });
            if (!present) {
                // A scene written by hand may name no source: the ID says
                // at least whether it was a screen.
                const QString name =
                    !perspective.sourceName.isEmpty() ? perspective.sourceName
                    : perspective.sourceID.startsWith(QLatin1String("screen:"))
                        ? QStringLiteral("a screen (") + perspective.sourceID + QLatin1Char(')')
                        : perspective.sourceID;
                // With no saved name and ID "screen:2", the entry reads "source: a screen
                // (screen:2)"; a camera ID with no name is shown as it stands.
                problems.append(QStringLiteral("source: ") + name);
            }
        }
        // An empty audio ID means no audio; a missing microphone is reported by its saved name.
        if (!perspective.audioID.isEmpty() && !findDevice(m_microphones, perspective.audioID))
            problems.append(QStringLiteral("audio: ") + perspective.audioName);

        // One state text per view: missing devices give e.g. "Unavailable saved source: X; audio:
        // Y", and the view is listed one-based, so index 2 becomes "View 3".
        if (!problems.isEmpty()) {
            states.append(QStringLiteral("Unavailable saved ") +
                          problems.join(QStringLiteral("; ")));
            unavailableViews.append(QStringLiteral("View ") + QString::number(view + 1));
        } else if (!perspective.sourceID.isEmpty()) {
            states.append(QStringLiteral("Scene loaded; open previews"));
        } else {
            states.append(QStringLiteral("Not selected"));
        }
    }

    // One write of the whole setup; the views' states start over.
    updateEachView([&](int view, View &s) {
        // Saved IDs are stored even when their devices are absent; only the state text reports
        // them.
        const SavedPerspective &perspective = scene.perspectives.at(view);
        s.sourceID = perspective.sourceID;
        s.micID = perspective.audioID;
        s.viewName = perspective.name;
        s.logo = logos.at(view);
        // A perspective without its own resolution takes the scene's quality.
        s.resolution = perspective.resolution.value_or(scene.quality);
        s.stateText = states.at(view);
        // Every view starts inactive, so no preview runs until the user opens previews.
        s.status = ViewInactive;
    });

    // An unusable saved folder does not fail the load; the current destination stays and the
    // message says so.
    const bool folderUsable = usableFolder(scene.destinationPath);
    if (folderUsable) {
        // A relative path means the same folder as on the desktop: relative
        // to the current folder, made absolute now.
        setDestination(QDir::isRelativePath(scene.destinationPath)
                           ? QFileInfo(scene.destinationPath).absoluteFilePath()
                           : scene.destinationPath);
    }

    // E.g. "Loaded scene: Studio A. Reconnect or reselect unavailable devices in View 2. Open
    // previews when ready."
    QString message =
        QStringLiteral("Loaded scene: ") + nameWithoutExtension(path) + QLatin1Char('.');
    if (!unavailableViews.isEmpty()) {
        message += QStringLiteral(" Reconnect or reselect unavailable devices in ") +
                   unavailableViews.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    if (!folderUsable)
        message +=
            QStringLiteral(" Saved recording folder is unavailable; current save location kept.");
    message += QStringLiteral(" Open previews when ready.");
    setMessage(message);
    return SceneLoad::loaded;
}

} // namespace orvendel
