// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/menu_enablement.h"
#include "ui/menu_commands.h"

#include <QUrl>

#include <functional>

namespace orvendel {

class HelpPages;
class PermissionRepair;
class Studio;

// What the menu bar and its shortcuts call. The views name a command by its
// handler name ("menuOpenPreviews"); every trigger asks the enablement rules
// first, so a shortcut never reaches an operation its menu item would not
// offer.
class MenuController : public MenuCommands
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const QUrl &)> openFolder; // the desktop's file manager
        std::function<void()> about;
        std::function<void()> quit; // through the quit gating
    };

    MenuController(Studio *studio, HelpPages *help, PermissionRepair *repair, Actions actions,
                   QObject *parent = nullptr);

    int revision() const override { return m_revision; }

    bool isEnabled(const QString &command) const override;
    bool trigger(const QString &command) override;
    void about() override;
    void quit() override;
    void refreshEnablement() override;

    bool isEnabled(MenuCommand command) const;
    bool trigger(MenuCommand command);

private:
    void perform(MenuCommand command);

    Studio *m_studio = nullptr;
    HelpPages *m_help = nullptr;
    PermissionRepair *m_repair = nullptr;
    Actions m_actions;
    int m_revision = 0;
};

} // namespace orvendel
