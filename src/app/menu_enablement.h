// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/studio.h"

#include <QString>

#include <optional>

namespace orvendel {

// The delegate's menu commands, named after their handlers.
enum class MenuCommand {
    loadScene,
    saveScene,
    recordingFolder,
    showLastTake,
    openPreviews,
    recordAll,
    cancelCountdown,
    stopRecording,
    changeSetup,
    manual,
    support,
    permissionsGuide,
    repairCamera,
    repairAudio,
};

// "menuLoadScene" for MenuCommand::loadScene, and back; the views name the
// commands by these handler names.
QString menuCommandName(MenuCommand command);
std::optional<MenuCommand> menuCommandNamed(const QString &name);

// What enablement reads from the studio, taken afresh each time a menu opens
// or a shortcut is tried.
struct MenuState
{
    Studio::Phase phase = Studio::Idle;
    bool recordersOpen = false;  // the studio's recorders are not empty
    bool sourceSelected = false; // some view has a non-empty source
    bool hasLastTake = false;    // a take has started in this run

    static MenuState of(const Studio &studio);
};

// Whether a command is offered. The rules are tried in order and the first
// that names the command decides; the help commands are always offered.
bool menuCommandEnabled(MenuCommand command, const MenuState &state);

} // namespace orvendel
