// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvendel {

struct OpenPanelOptions
{
    QString title;
    QStringList nameFilters; // e.g. "PNG images (*.png)"; empty accepts anything
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool allowsMultipleSelection = false;
};

struct SavePanelOptions
{
    QString title;
    QString proposedFileName;
    QStringList nameFilters;
    bool canCreateDirectories = true;
};

// Modal panels and alerts. They block the main thread until the user answers,
// like the desktop's run-modal panels. The application uses the desktop's
// file chooser through its portal where one runs, QFileDialog elsewhere, and
// QMessageBox; tests replace them with scripted answers.
class Dialogs
{
public:
    static constexpr int firstButton = 1000;
    static constexpr int secondButton = 1001;

    virtual ~Dialogs() = default;

    // The chosen location, or nothing when the user cancels.
    virtual std::optional<QString> runOpenPanel(const OpenPanelOptions &options) = 0;
    virtual std::optional<QString> runSavePanel(const SavePanelOptions &options) = 0;

    // Shows an alert; buttons in the order added (empty: one default "OK").
    // Returns firstButton for the first button, secondButton for the second, ...
    virtual int runAlert(const QString &messageText, const QString &informativeText,
                         const QStringList &buttons = {}) = 0;
};

} // namespace orvendel
