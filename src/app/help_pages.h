// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace orvendel {

class Dialogs;

// Which page a help command shows: the configured web address when it is a
// secure address with a host, otherwise the local page in the Help folder,
// otherwise nothing.
struct HelpPageChoice
{
    enum class Kind { webAddress, localPage, unavailable };
    Kind kind = Kind::unavailable;
    QUrl url;
};

// configuredAddress: the compiled-in address (empty when none).
// helpFolder: the installed "Help" folder (empty when none was found).
// page: the local page's name without its ".html".
HelpPageChoice chooseHelpPage(const QString &configuredAddress, const QString &helpFolder,
                              const QString &page);

// The local page's location when the file exists.
QUrl localHelpPage(const QString &helpFolder, const QString &page);

// The Help menu's pages. Pages open with the desktop's default handler; the
// opener is injected so tests can see what would open.
class HelpPages
{
public:
    using Opener = std::function<void(const QUrl &)>;

    HelpPages(QString manualAddress, QString supportAddress, QString helpFolder, Dialogs *dialogs,
              Opener opener);

    void openManual() { openHelpPage(m_manualAddress, QStringLiteral("manual")); }
    void openSupport() { openHelpPage(m_supportAddress, QStringLiteral("support")); }
    // The local permissions guide; nothing happens when it is missing.
    void openPermissionsGuide();

    // The real opener: QDesktopServices, result ignored.
    static Opener desktopOpener();

private:
    void openHelpPage(const QString &address, const QString &page);

    QString m_manualAddress;
    QString m_supportAddress;
    QString m_helpFolder;
    Dialogs *m_dialogs = nullptr;
    Opener m_opener;
};

} // namespace orvendel
