// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/scene_validation.h"
#include "format/take_format.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace orvendel {

namespace {

bool pairwiseDifferent(const QStringList &values)
{
    // A set drops repeats, so the sizes match only without duplicates: ["a", "b", "a"] gives a set
    // of 2 against a list of 3.
    return QSet<QString>(values.cbegin(), values.cend()).size() == values.size();
}

} // namespace

std::optional<CaptureFailure> validate(const SavedScene &scene)
{
    const CaptureFailure incompatible{QStringLiteral("Choose a compatible Orvendel scene file.")};
    const CaptureFailure duplicate{
        QStringLiteral("This scene has duplicate devices or an audio input without a view. "
                       "The current setup has not changed.")};

    if (scene.format != SavedScene::currentFormat)
        return incompatible;
    // Only versions 1 and 2 are accepted, and both go through the same checks.
    if (scene.version != 1 && scene.version != 2)
        return incompatible;
    if (scene.perspectives.size() != 5)
        return incompatible;
    if (!take::isResolutionLabel(scene.quality))
        return incompatible;
    // A view's own resolution is checked only when it has one; a view with none uses the scene's
    // quality.
    for (const auto &perspective : scene.perspectives) {
        if (perspective.resolution && !take::isResolutionLabel(*perspective.resolution))
            return incompatible;
    }

    QStringList sources;
    QStringList microphones;
    for (const auto &perspective : scene.perspectives) {
        // Empty IDs are left out, so several views without a camera or microphone do not count as
        // duplicates.
        if (!perspective.sourceID.isEmpty())
            sources.append(perspective.sourceID);
        if (!perspective.audioID.isEmpty())
            microphones.append(perspective.audioID);
    }
    if (!pairwiseDifferent(sources) || !pairwiseDifferent(microphones))
        return duplicate;
    // Every display source starts with "screen:", so two different displays still count as one
    // display too many.
    const auto displays = std::count_if(sources.cbegin(), sources.cend(), [](const QString &id) {
        return id.startsWith(QLatin1String("screen:"));
    });
    if (displays > 1)
        return duplicate;
    // This case gets the same message as a duplicate device, and it is checked after the
    // compatibility checks above.
    for (const auto &perspective : scene.perspectives) {
        if (!perspective.audioID.isEmpty() && perspective.sourceID.isEmpty())
            return duplicate;
    }
    return std::nullopt;
}

} // namespace orvendel
