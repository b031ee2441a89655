// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/app_delegate.h"
#include "support/fake_dialogs.h"
#include "support/fake_media_platform.h"
#include "support/manual_scheduler.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

using namespace orvendel;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Wires the fakes into StudioServices by hand rather than through a TakeRig.
    void windowOpensCentredWithTitleAndSize()
    {
        test::FakeMediaPlatform platform;
        test::FakeDialogs dialogs;
        ManualScheduler scheduler;
        StudioServices services;
        services.platform = &platform;
        services.scheduler = &scheduler;
        services.dialogs = &dialogs;
        AppDelegate delegate(services);
        delegate.applicationDidFinishLaunching();

        QQuickView *window = delegate.window();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Orvendel"));
        QCOMPARE(window->size(), QSize(1040, 900));
        QCOMPARE(window->minimumSize(), QSize(900, 720));
        QVERIFY(window->errors().isEmpty());
        QVERIFY(window->rootObject());
        // The window's centre must sit within one pixel of its screen's available area, which
        // leaves room for rounding when halving odd sizes.
        const QRect area = window->screen()->availableGeometry();
        const QPoint centre = window->geometry().center();
        QVERIFY(qAbs(centre.x() - area.center().x()) <= 1);
        QVERIFY(qAbs(centre.y() - area.center().y()) <= 1);

        // The status line, found by object name, must show the studio's current message.
        auto *status = window->rootObject()->findChild<QObject *>(QStringLiteral("statusMessage"));
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), delegate.studio()->message());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
