#include "platform/qt_dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace orvendel {

std::optional<QString> QtDialogs::runOpenPanel(const OpenPanelOptions &options)
{
    QFileDialog dialog(nullptr, options.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (!options.nameFilters.isEmpty())
        dialog.setNameFilters(options.nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::runSavePanel(const SavePanelOptions &options)
{
    QFileDialog dialog(nullptr, options.title);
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
    box.setIcon(QMessageBox::Warning);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    QList<QAbstractButton *> added;
    if (buttons.isEmpty()) {
        added.append(box.addButton(QMessageBox::Ok));
    } else {
        for (const QString &title : buttons)
            added.append(box.addButton(title, QMessageBox::AcceptRole));
        // The first added button is the default, as on the desktop's alerts.
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
    }
    box.exec();
    const int chosen = int(added.indexOf(box.clickedButton()));
    return Dialogs::firstButton + (chosen < 0 ? 0 : chosen);
}

} // namespace orvendel
