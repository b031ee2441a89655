// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/dialogs.h"

namespace orvendel {

// Dialogs on Qt: file panels try the desktop portal first and fall back to QFileDialog, alerts are
// warning message boxes, and each runs modally.
class QtDialogs : public Dialogs
{
public:
    std::optional<QString> runOpenPanel(const OpenPanelOptions &options) override;
    std::optional<QString> runSavePanel(const SavePanelOptions &options) override;
    int runAlert(const QString &messageText, const QString &informativeText,
                 const QStringList &buttons) override;
};

} // namespace orvendel
