// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/menu_enablement.h"

#include <array>
#include <utility>

namespace orvendel {

namespace {

constexpr std::array<std::pair<MenuCommand, const char *>, 14> commandNames{{
    {MenuCommand::loadScene, "menuLoadScene"},
    {MenuCommand::saveScene, "menuSaveScene"},
    {MenuCommand::recordingFolder, "menuRecordingFolder"},
    {MenuCommand::showLastTake, "menuShowLastTake"},
    {MenuCommand::openPreviews, "menuOpenPreviews"},
    {MenuCommand::recordAll, "menuRecordAll"},
    {MenuCommand::cancelCountdown, "menuCancelCountdown"},
    {MenuCommand::stopRecording, "menuStopRecording"},
    {MenuCommand::changeSetup, "menuChangeSetup"},
    {MenuCommand::manual, "menuManual"},
    {MenuCommand::support, "menuSupport"},
    {MenuCommand::permissionsGuide, "menuPermissionsGuide"},
    {MenuCommand::repairCamera, "menuRepairCamera"},
    {MenuCommand::repairAudio, "menuRepairAudio"},
}};

} // namespace

QString menuCommandName(MenuCommand command)
{
    for (const auto &[c, name] : commandNames) {
        if (c == command)
            return QLatin1String(name);
    }
    return {};
}

std::optional<MenuCommand> menuCommandNamed(const QString &name)
{
    for (const auto &[c, n] : commandNames) {
        if (name == QLatin1String(n))
            return c;
    }
    return std::nullopt;
}

MenuState MenuState::of(const Studio &studio)
{
    MenuState state;
    state.phase = studio.phase();
    state.recordersOpen = !studio.recorders().isEmpty();
    for (int view = 0; view < Studio::viewCount; ++view)
        state.sourceSelected = state.sourceSelected || !studio.viewAt(view).sourceID.isEmpty();
    state.hasLastTake = studio.lastTake().has_value();
    return state;
}

bool menuCommandEnabled(MenuCommand command, const MenuState &state)
{
    const Studio::Phase phase = state.phase;
    switch (command) {
    case MenuCommand::repairCamera:
    case MenuCommand::repairAudio:
        return !Studio::lockedIn(phase) && !state.recordersOpen;
    case MenuCommand::loadScene:
    case MenuCommand::recordingFolder:
        return !Studio::lockedIn(phase);
    case MenuCommand::saveScene:
        return Studio::setupEditableIn(phase);
    case MenuCommand::showLastTake:
        return state.hasLastTake;
    case MenuCommand::openPreviews:
        return phase == Studio::Idle && state.sourceSelected;
    case MenuCommand::recordAll:
    case MenuCommand::changeSetup:
        return phase == Studio::Preview;
    case MenuCommand::cancelCountdown:
        return phase == Studio::Countdown;
    case MenuCommand::stopRecording:
        return phase == Studio::Starting || phase == Studio::Recording;
    case MenuCommand::manual:
    case MenuCommand::support:
    case MenuCommand::permissionsGuide:
        return true;
    }
    return true;
}

} // namespace orvendel
