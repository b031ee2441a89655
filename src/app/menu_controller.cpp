// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/menu_controller.h"

#include "app/help_pages.h"
#include "app/permission_repair.h"
#include "platform/logging.h"
#include "studio/studio.h"

namespace orvendel {

MenuController::MenuController(Studio *studio, HelpPages *help, PermissionRepair *repair,
                               Actions actions, QObject *parent)
    : MenuCommands(parent), m_studio(studio), m_help(help), m_repair(repair),
      m_actions(std::move(actions))
{
    for (auto signal : {&Studio::phaseChanged, &Studio::cameraIDsChanged, &Studio::lastTakeChanged,
                        &Studio::recordersChanged})
        connect(m_studio, signal, this, &MenuController::refreshEnablement);
}

void MenuController::refreshEnablement()
{
    ++m_revision;
    emit enablementChanged();
}

bool MenuController::isEnabled(MenuCommand command) const
{
    return menuCommandEnabled(command, MenuState::of(*m_studio));
}

bool MenuController::isEnabled(const QString &command) const
{
    const auto named = menuCommandNamed(command);
    if (!named) {
        qCWarning(lcApp) << "No menu command" << command;
        return false;
    }
    return isEnabled(*named);
}

bool MenuController::trigger(const QString &command)
{
    const auto named = menuCommandNamed(command);
    if (!named) {
        qCWarning(lcApp) << "No menu command" << command;
        return false;
    }
    return trigger(*named);
}

bool MenuController::trigger(MenuCommand command)
{
    if (!isEnabled(command))
        return false;
    perform(command);
    return true;
}

void MenuController::perform(MenuCommand command)
{
    switch (command) {
    case MenuCommand::loadScene:
        m_studio->loadScene();
        return;
    case MenuCommand::saveScene:
        m_studio->saveScene();
        return;
    case MenuCommand::recordingFolder:
        m_studio->chooseFolder();
        return;
    case MenuCommand::showLastTake:
        if (m_studio->lastTake() && m_actions.openFolder)
            m_actions.openFolder(QUrl::fromLocalFile(*m_studio->lastTake()));
        return;
    case MenuCommand::openPreviews:
        m_studio->openPreviews();
        return;
    case MenuCommand::recordAll:
        m_studio->record();
        return;
    case MenuCommand::cancelCountdown:
        m_studio->cancelCountdown();
        return;
    case MenuCommand::stopRecording:
        m_studio->stop();
        return;
    case MenuCommand::changeSetup:
        m_studio->closePreviews();
        return;
    case MenuCommand::manual:
        m_help->openManual();
        return;
    case MenuCommand::support:
        m_help->openSupport();
        return;
    case MenuCommand::permissionsGuide:
        m_help->openPermissionsGuide();
        return;
    case MenuCommand::repairCamera:
        m_repair->repair(PermissionRepair::Service::camera());
        return;
    case MenuCommand::repairAudio:
        m_repair->repair(PermissionRepair::Service::microphone());
        return;
    }
}

void MenuController::about()
{
    if (m_actions.about)
        m_actions.about();
}

void MenuController::quit()
{
    if (m_actions.quit)
        m_actions.quit();
}

} // namespace orvendel
