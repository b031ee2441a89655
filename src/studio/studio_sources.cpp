// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Source discovery and naming: refresh, sourceName, viewName, recordingFileNames.
#include "studio/studio.h"

#include "capture/media_platform.h"
#include "studio/recording_file_names.h"

namespace orvendel {

// Replaces the camera, microphone and screen lists from the platform; with no platform all three
// become empty. Nothing changes while locked.
void Studio::refresh()
{
    if (locked())
        return;

    MediaPlatform *platform = m_services.platform;
    setCameras(platform ? platform->devices(MediaType::video) : QList<CaptureDevicePtr>());
    setMicrophones(platform ? platform->devices(MediaType::audio) : QList<CaptureDevicePtr>());

    QList<ScreenChoice> screens;
    if (platform) {
        const QList<PlatformScreen> platformScreens = platform->screens();
        const quint32 mainDisplay = platform->mainDisplayID();
        // n counts every screen, also those skipped for want of a display number.
        int n = 0;
        for (const PlatformScreen &screen : platformScreens) {
            // n is counted before the skip, so numbering follows the platform's order: if the
            // second screen has no display number, the third is still "Screen 3".
            ++n;
            if (!screen.displayNumber)
                continue;
            ScreenChoice choice;
            choice.displayID = *screen.displayNumber;
            choice.name = QStringLiteral("Screen ") + QString::number(n) + QStringLiteral(": ") +
                          screen.localizedName;
            // The screen whose display ID equals the platform's main display gets " · Main" after
            // its name.
            if (choice.displayID == mainDisplay)
                choice.name += QStringLiteral(" \u00b7 Main");
            screens.append(choice);
        }
    }
    setScreens(screens);

    // Counts the lists just set; microphones are not in the message.
    setMessage(
        QString::number(m_cameras.size()) + QStringLiteral(" camera(s), ") +
        QString::number(m_screens.size()) +
        QStringLiteral(" display(s). Choose up to five perspectives, including one screen."));
}

// Screens are searched before cameras; a bad row, an empty ID or an ID that matches nothing all
// give "Unknown source".
QString Studio::sourceName(int view) const
{
    if (!ViewModel::validRow(view))
        return QStringLiteral("Unknown source");
    const QString &id = viewAt(view).sourceID;
    if (id.isEmpty())
        return QStringLiteral("Unknown source");
    for (const ScreenChoice &screen : m_screens) {
        if (screen.id() == id)
            return screen.name;
    }
    for (const CaptureDevicePtr &camera : m_cameras) {
        if (camera && camera->uniqueID() == id)
            return camera->localizedName();
    }
    return QStringLiteral("Unknown source");
}

// A typed name made only of whitespace counts as empty, so view index 0 then becomes "Perspective
// 1".
QString Studio::viewName(int view) const
{
    QString name =
        ViewModel::validRow(view) ? trimmedWhitespaceAndNewlines(viewAt(view).viewName) : QString();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Perspective ") + QString::number(view + 1);
}

// Only views that have a recorder get a file name; the map's keys are those views.
QMap<int, QString> Studio::recordingFileNames() const
{
    QMap<int, QString> viewNamesByView;
    for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it)
        viewNamesByView.insert(it.key(), viewName(it.key()));
    return recordingFileNamesFor(viewNamesByView);
}

} // namespace orvendel
