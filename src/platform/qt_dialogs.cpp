// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/qt_dialogs.h"

#include "platform/portal_file_chooser.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace orvendel {

namespace {

// The application's window: the one with focus, else the first shown.
QWindow *applicationWindow()
{
    // Focus wins even when the focused window is a dialog; without focus, the first visible window
    // that stands over no other is taken, so a panel is not chosen ahead of the window it belongs
    // to.
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible() && !window->transientParent())
            return window;
    }
    // With no visible window, callers show their dialog with no window to stand over.
    return nullptr;
}

// Our own panels and alerts stand over the window they belong to (the
// desktop places them on it and keeps them above it).
void attachToWindow(QWidget &dialog)
{
    QWindow *parent = applicationWindow();
    if (!parent)
        return;
    // winId() creates the native window now, so windowHandle() is no longer null and the transient
    // parent can be set before exec() shows it.
    dialog.winId(); // gives the dialog its window
    if (QWindow *handle = dialog.windowHandle())
        handle->setTransientParent(parent);
}

std::optional<QString> chosen(const PortalFileChooser::Answer &answer)
{
    if (answer.outcome == PortalFileChooser::Outcome::chosen)
        return answer.path;
    return std::nullopt;
}

} // namespace

std::optional<QString> QtDialogs::runOpenPanel(const OpenPanelOptions &options)
{
    // The desktop's own chooser where a portal offers one; ours otherwise.
    const PortalFileChooser::Answer answer = PortalFileChooser::open(options);
    // Chosen and cancelled both come back from the portal as they are; only an unavailable portal
    // leads to the Qt dialog, so a cancel there never opens a second chooser.
    if (answer.outcome != PortalFileChooser::Outcome::unavailable)
        return chosen(answer);
    QFileDialog dialog(nullptr, options.title);
    attachToWindow(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Directory mode applies only when files cannot be chosen; a panel that allows both files and
    // directories is a file panel.
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    // ReadOnly is on exactly when creating directories is not allowed.
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (!options.nameFilters.isEmpty())
        dialog.setNameFilters(options.nameFilters);
    // A cancel and an accepted dialog with no selection both give nullopt; otherwise the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::runSavePanel(const SavePanelOptions &options)
{
    const PortalFileChooser::Answer answer = PortalFileChooser::save(options);
    if (answer.outcome != PortalFileChooser::Outcome::unavailable)
        return chosen(answer);
    QFileDialog dialog(nullptr, options.title);
    attachToWindow(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (!options.nameFilters.isEmpty())
        dialog.setNameFilters(options.nameFilters);
    dialog.selectFile(options.proposedFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

int QtDialogs::runAlert(const QString &messageText, const QString &informativeText,
                        const QStringList &buttons)
{
    QMessageBox box;
    attachToWindow(box);
    box.setIcon(QMessageBox::Warning);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    QList<QAbstractButton *> added;
    // With no titles, one standard OK button stands in, so the answer is still firstButton.
    if (buttons.isEmpty()) {
        added.append(box.addButton(QMessageBox::Ok));
    } else {
        for (const QString &title : buttons)
            added.append(box.addButton(title, QMessageBox::AcceptRole));
        // The first added button is the default, as on the desktop's alerts.
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
    }
    box.exec();
    // indexOf gives -1 when the box closed without one of the added buttons, which counts as the
    // first; with buttons Save and Discard, clicking Discard returns firstButton + 1.
    const int chosen = int(added.indexOf(box.clickedButton()));
    return Dialogs::firstButton + (chosen < 0 ? 0 : chosen);
}

} // namespace orvendel
