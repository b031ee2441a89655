// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/help_pages.h"
#include "support/fake_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

// Kind is registered as a metatype so the data table can carry it as a column.
Q_DECLARE_METATYPE(HelpPageChoice::Kind)

namespace {

// Writes a minimal folder/page.html; if the open fails, QVERIFY records the failure and returns
// from this helper only.
void writePage(const QString &folder, const QString &page)
{
    QFile file(QDir(folder).filePath(page + QStringLiteral(".html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><title>x</title>");
}

// The alert that is expected when neither a web address nor a local page can be opened.
const QString unavailableTitle = QStringLiteral("Help is unavailable in this app copy");
const QString unavailableText = QStringLiteral(
    "Rebuild with the Help folder included, or use the README supplied with the app.");

} // namespace

class TestHelpPages : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("localPage");
        QTest::addColumn<HelpPageChoice::Kind>("kind");
        QTest::addColumn<QString>("webAddress"); // for webAddress

        using K = HelpPageChoice::Kind;
        const QString manual = QStringLiteral("https://orvendel.example/manual");
        // An https address with a host is chosen whether or not manual.html exists.
        QTest::newRow("https with host") << manual << true << K::webAddress << manual;
        QTest::newRow("https with host, no local page")
            << manual << false << K::webAddress << manual;
        // A scheme in capitals is accepted, and the chosen URL has it in lower case.
        QTest::newRow("scheme in capitals") << "HTTPS://orvendel.example/help" << true
                                            << K::webAddress << "https://orvendel.example/help";
        // Every address from here down that is not https with a host falls back to manual.html
        // when it exists.
        QTest::newRow("http") << "http://orvendel.example/manual" << true << K::localPage << "";
        QTest::newRow("file scheme")
            << "file:///usr/share/doc/x.html" << true << K::localPage << "";
        QTest::newRow("javascript scheme") << "javascript:alert(1)" << true << K::localPage << "";
        QTest::newRow("https without host") << "https:///manual" << true << K::localPage << "";
        QTest::newRow("https, nothing else") << "https:" << true << K::localPage << "";
        // The spaces make this fail to parse as an address.
        QTest::newRow("not an address") << "https://exa mple.com/ x" << true << K::localPage << "";
        QTest::newRow("relative") << "manual.html" << true << K::localPage << "";
        QTest::newRow("no address") << "" << true << K::localPage << "";
        // With no usable address and no manual.html, the result is unavailable.
        QTest::newRow("no address, no local page") << "" << false << K::unavailable << "";
        QTest::newRow("other scheme, no local page")
            << "ftp://orvendel.example/manual" << false << K::unavailable << "";
    }

    void choice()
    {
        QFETCH(QString, address);
        QFETCH(bool, localPage);
        QFETCH(HelpPageChoice::Kind, kind);
        QFETCH(QString, webAddress);

        // support.html is always written, so the test would catch a wrong page picked for
        // "manual".
        QTemporaryDir help;
        if (localPage)
            writePage(help.path(), QStringLiteral("manual"));
        // Another page does not stand in for the one asked for.
        writePage(help.path(), QStringLiteral("support"));

        const HelpPageChoice choice =
            chooseHelpPage(address, help.path(), QStringLiteral("manual"));
        QCOMPARE(choice.kind, kind);
        switch (kind) {
        case HelpPageChoice::Kind::webAddress:
            QCOMPARE(choice.url, QUrl(webAddress));
            break;
        case HelpPageChoice::Kind::localPage:
            // A local page is returned as a file URL to manual.html inside the help folder.
            QCOMPARE(choice.url, QUrl::fromLocalFile(QDir(help.path()).filePath("manual.html")));
            break;
        case HelpPageChoice::Kind::unavailable:
            QVERIFY(choice.url.isEmpty());
            break;
        }
    }

    // With no help folder, chooseHelpPage is unavailable and localHelpPage returns an empty
    // result.
    void noHelpFolder()
    {
        QCOMPARE(chooseHelpPage(QString(), QString(), QStringLiteral("manual")).kind,
                 HelpPageChoice::Kind::unavailable);
        QVERIFY(localHelpPage(QString(), QStringLiteral("permissions")).isEmpty());
    }

    // The commands: what opens, and the alert when nothing can.
    void commands()
    {
        QTemporaryDir help;
        writePage(help.path(), QStringLiteral("support"));
        FakeDialogs dialogs;
        QList<QUrl> opened;
        // The manual address is http, so it cannot be opened as a web address; the support address
        // is https.
        HelpPages pages(QStringLiteral("http://orvendel.example/manual"),
                        QStringLiteral("https://orvendel.example/support"), help.path(), &dialogs,
                        [&](const QUrl &url) { opened << url; });

        // The https support address wins even though support.html exists locally.
        pages.openSupport();
        QCOMPARE(opened, QList<QUrl>{QUrl("https://orvendel.example/support")});

        // Not secure, and no local manual: the alert, nothing opened.
        opened.clear();
        pages.openManual();
        QVERIFY(opened.isEmpty());
        QCOMPARE(dialogs.alerts.size(), 1);
        QCOMPARE(dialogs.alerts.first().messageText, unavailableTitle);
        QCOMPARE(dialogs.alerts.first().informativeText, unavailableText);
        QVERIFY(dialogs.alerts.first().buttons.isEmpty());

        // Once manual.html exists, the manual opens locally and no second alert is shown.
        writePage(help.path(), QStringLiteral("manual"));
        pages.openManual();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(help.filePath("manual.html"))});
        QCOMPARE(dialogs.alerts.size(), 1);
    }

    // The guide has no address: the local page or, silently, nothing.
    void permissionsGuide()
    {
        QTemporaryDir help;
        FakeDialogs dialogs;
        QList<QUrl> opened;
        HelpPages pages(QStringLiteral("https://orvendel.example/manual"), QString(), help.path(),
                        &dialogs, [&](const QUrl &url) { opened << url; });

        // With no address and no permissions.html, nothing opens and no alert is shown either.
        pages.openPermissionsGuide();
        QVERIFY(opened.isEmpty());
        QVERIFY(dialogs.alerts.isEmpty());

        writePage(help.path(), QStringLiteral("permissions"));
        pages.openPermissionsGuide();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(help.filePath("permissions.html"))});
    }

    // The pages this application installs are all there.
    void installedPages()
    {
        // ORVENDEL_SOURCE_RESOURCES must be defined by the build and point at the source resources
        // folder.
        const QString folder = QStringLiteral(ORVENDEL_SOURCE_RESOURCES "/Help");
        for (const char *page : {"manual", "support", "permissions"})
            QVERIFY2(!localHelpPage(folder, QLatin1String(page)).isEmpty(), page);
    }
};

QTEST_GUILESS_MAIN(TestHelpPages)
#include "tst_help_pages.moc"
