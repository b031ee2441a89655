// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/help_pages.h"

#include "platform/dialogs.h"
#include "platform/logging.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace orvendel {

// Picks and opens help pages. chooseHelpPage prefers a configured https address with a host;
// otherwise it uses localHelpPage, which joins the folder, the page name and ".html" and returns a
// file URL only when that file exists. HelpPages passes the manual or support address through that
// choice and hands the result to the injected opener. When neither source yields a page, it shows
// an alert through Dialogs, or logs the text when there is no Dialogs. The permissions guide skips
// the web address and opens only its local page, silently doing nothing when that page is missing.
QUrl localHelpPage(const QString &helpFolder, const QString &page)
{
    if (helpFolder.isEmpty())
        return {};
    const QString path = QDir(helpFolder).filePath(page + QStringLiteral(".html"));
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

HelpPageChoice chooseHelpPage(const QString &configuredAddress, const QString &helpFolder,
                              const QString &page)
{
    if (!configuredAddress.isEmpty()) {
        const QUrl url(configuredAddress, QUrl::StrictMode);
        if (url.isValid() && url.scheme().toLower() == QLatin1String("https") &&
            !url.host().isEmpty())
            return {HelpPageChoice::Kind::webAddress, url};
    }
    const QUrl local = localHelpPage(helpFolder, page);
    if (!local.isEmpty())
        return {HelpPageChoice::Kind::localPage, local};
    // An empty choice has kind unavailable, which openHelpPage turns into the alert.
    return {};
}

HelpPages::HelpPages(QString manualAddress, QString supportAddress, QString helpFolder,
                     Dialogs *dialogs, Opener opener)
    : m_manualAddress(std::move(manualAddress)), m_supportAddress(std::move(supportAddress)),
      m_helpFolder(std::move(helpFolder)), m_dialogs(dialogs), m_opener(std::move(opener))
{}

void HelpPages::openHelpPage(const QString &address, const QString &page)
{
    const HelpPageChoice choice = chooseHelpPage(address, m_helpFolder, page);
    if (choice.kind != HelpPageChoice::Kind::unavailable) {
        m_opener(choice.url);
        return;
    }
    const QString title = QStringLiteral("Help is unavailable in this app copy");
    const QString text = QStringLiteral(
        "Rebuild with the Help folder included, or use the README supplied with the app.");
    if (m_dialogs)
        m_dialogs->runAlert(title, text);
    else
        qCWarning(lcApp) << title << text;
}

void HelpPages::openPermissionsGuide()
{
    const QUrl guide = localHelpPage(m_helpFolder, QStringLiteral("permissions"));
    if (!guide.isEmpty())
        m_opener(guide);
}

HelpPages::Opener HelpPages::desktopOpener()
{
    // A failure to open is only logged; the caller never learns of it.
    return [](const QUrl &url) {
        if (!QDesktopServices::openUrl(url))
            qCInfo(lcApp) << "The desktop did not open" << url.toString();
    };
}

} // namespace orvendel
