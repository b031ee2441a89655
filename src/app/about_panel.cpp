// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/about_panel.h"

#include "platform/app_info.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

namespace orvendel {

// An empty version leaves only the name, so the panel never shows a bare "Version" line. For
// example, "1.2" gives "Orvendel", a line break, then "Version 1.2".
QString AboutPanel::text(const QString &version)
{
    QString text = QStringLiteral("Orvendel");
    if (!version.isEmpty())
        text += QStringLiteral("\nVersion ") + version;
    return text;
}

void AboutPanel::show()
{
    QMessageBox box;
    box.setWindowTitle(title());
    // Plain text keeps a version string from being read as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text(AppInfo::current().shortVersion));
    // Without an application icon the box keeps Qt's default look. With one, it is scaled to 96 by
    // 96 pixels.
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(96, 96));
    box.addButton(QMessageBox::Ok);
    box.exec();
}

} // namespace orvendel
