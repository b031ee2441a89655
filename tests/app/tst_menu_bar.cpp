// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/help_pages.h"
#include "app/menu_controller.h"
#include "app/permission_repair.h"
#include "platform/program_runner.h"
#include "support/take_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// One expected entry of a menu.
struct Row
{
    QString text;     // "-" for a separator
    QString shortcut; // portable text, empty for none
    QString command;  // the delegate's handler, empty for the others
};
using MenuRows = QList<Row>;

// The whole menu bar, in order.
const QList<std::pair<QString, MenuRows>> expectedMenus{
    {"Orvendel", {{"About Orvendel", "", ""}, {"-", "", ""}, {"Quit Orvendel", "Ctrl+Q", ""}}},
    {"File",
     {{"Load Scene…", "Ctrl+O", "menuLoadScene"},
      {"Save Scene…", "Ctrl+S", "menuSaveScene"},
      {"-", "", ""},
      {"Choose Recording Folder…", "Ctrl+Shift+O", "menuRecordingFolder"},
      {"Show Last Take", "Ctrl+Shift+F", "menuShowLastTake"}}},
    {"Edit",
     {{"Cut", "Ctrl+X", ""},
      {"Copy", "Ctrl+C", ""},
      {"Paste", "Ctrl+V", ""},
      {"-", "", ""},
      {"Select All", "Ctrl+A", ""}}},
    {"Recording",
     {{"Open Previews", "Ctrl+Shift+P", "menuOpenPreviews"},
      {"Record All", "Ctrl+Shift+R", "menuRecordAll"},
      {"Cancel Countdown", "Ctrl+.", "menuCancelCountdown"},
      {"Stop Recording", "Ctrl+Shift+S", "menuStopRecording"},
      {"-", "", ""},
      {"Change Setup", "", "menuChangeSetup"}}},
    {"Window", {{"Minimize", "Ctrl+M", ""}}},
    {"Help",
     {{"Online Manual", "Ctrl+?", "menuManual"},
      {"Support", "", "menuSupport"},
      {"Camera & Audio Permissions Guide", "", "menuPermissionsGuide"},
      {"-", "", ""},
      {"Repair Camera Permissions…", "", "menuRepairCamera"},
      {"Repair Audio Permissions…", "", "menuRepairAudio"}}},
};

// Reports every run as started, synchronously and from inside run, and counts the runs.
class IdleRunner : public ProgramRunner
{
public:
    int runs = 0;
    void run(const QString &, const QStringList &, const QStringList &,
             std::function<void(const Outcome &)> done) override
    {
        ++runs;
        Outcome outcome;
        outcome.started = true;
        done(outcome);
    }
};

// The window's content on the rig's fakes, with what the menus open recorded.
struct Window
{
    TakeRig rig;
    IdleRunner runner;
    QList<QUrl> opened;
    int abouts = 0;
    int quits = 0;
    // Both the help pages and the folder action add their URLs to the same opened list, so one
    // list records whatever the menus open.
    HelpPages help{QStringLiteral("https://orvendel.example/manual"), QString(),
                   QStringLiteral(ORVENDEL_SOURCE_RESOURCES "/Help"), &rig.dialogs,
                   [this](const QUrl &url) {
                       opened << url;
                   }};
    // The repair is given the rig's studio and dialogs, the idle runner and a callback that does
    // nothing.
    PermissionRepair repair{rig.studio, &rig.dialogs, &runner,
                            QStringLiteral("com.orvendel.tarnwick"), [] {
                            }};
    // Quit and About only count their calls, so a test can press Ctrl+Q and still go on checking.
    MenuController menus{rig.studio, &help, &repair,
                         MenuController::Actions{
                             .openFolder = [this](const QUrl &url) { opened << url; },
                             .about = [this] { ++abouts; },
                             .quit = [this] { ++quits; },
                         }};
    QQuickView view;

    // The window is shown and asked to become active, since the key tests wait for it to be active
    // before sending shortcuts.
    Window()
    {
        rig.listSources();
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties(
            {{"studio", QVariant::fromValue(rig.studio)}, {"menus", QVariant::fromValue(&menus)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1040, 900);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/MainWindow.qml")));
        view.show();
        view.requestActivate();
    }

    QObject *menuBar() const
    {
        return view.rootObject()->findChild<QObject *>(QStringLiteral("menuBar"));
    }
    // The action of every item, with separators as null, menu by menu.
    QList<QList<QObject *>> items() const
    {
        // Walks the bar's "menus" list and asks each menu for its items with itemAt. An item
        // without an action, which is a separator, adds null.
        QList<QList<QObject *>> menus;
        QQmlListReference bar(menuBar(), "menus");
        for (qsizetype m = 0; m < bar.count(); ++m) {
            QObject *menu = bar.at(m);
            QList<QObject *> actions;
            const int n = menu->property("count").toInt();
            for (int i = 0; i < n; ++i) {
                QQuickItem *item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                          Q_ARG(int, i));
                // This expects itemAt to return an item for every index below the menu's count.
                actions << item->property("action").value<QObject *>();
            }
            menus << actions;
        }
        return menus;
    }
    // Returns the first action with this text across all menus, or null. It rebuilds the item list
    // on each call.
    QObject *action(const QString &text) const
    {
        for (const auto &menu : items()) {
            for (QObject *a : menu) {
                if (a && a->property("text").toString() == text)
                    return a;
            }
        }
        return nullptr;
    }
    // Drains the main queue after the click so any queued work the shortcut started is done before
    // the test checks.
    void key(int key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
        TakeRig::drainMainQueue();
    }
};

constexpr auto ctrl = Qt::ControlModifier;
constexpr auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

class TestMenuBar : public QObject
{
    Q_OBJECT

private slots:
    void structure()
    {
        Window w;
        QVERIFY2(w.view.errors().isEmpty(), qPrintable(w.view.errors().value(0).toString()));
        QVERIFY(w.menuBar());
        QQmlListReference bar(w.menuBar(), "menus");
        QCOMPARE(bar.count(), expectedMenus.size());
        const auto items = w.items();
        for (int m = 0; m < expectedMenus.size(); ++m) {
            QCOMPARE(bar.at(m)->property("title").toString(), expectedMenus.at(m).first);
            const MenuRows &rows = expectedMenus.at(m).second;
            QCOMPARE(items.at(m).size(), rows.size());
            for (int i = 0; i < rows.size(); ++i) {
                QObject *action = items.at(m).at(i);
                const Row &row = rows.at(i);
                // A separator row must have no action at the same position.
                if (row.text == QLatin1String("-")) {
                    QVERIFY2(!action, qPrintable(expectedMenus.at(m).first));
                    continue;
                }
                QVERIFY2(action, qPrintable(row.text));
                QCOMPARE(action->property("text").toString(), row.text);
                // Both shortcuts are compared in portable text, so "Ctrl+Shift+O" matches whatever
                // form the QML gives.
                const QKeySequence shortcut(action->property("shortcut").toString());
                QCOMPARE(shortcut.toString(QKeySequence::PortableText), row.shortcut);
                QCOMPARE(action->property("command").toString(), row.command);
                // Each named command must be known to menuCommandNamed.
                if (!row.command.isEmpty())
                    QVERIFY(menuCommandNamed(row.command).has_value());
            }
        }
    }

    // In every phase each command item shows what the rules say, without a
    // menu being opened in between.
    void itemsFollowTheRules()
    {
        Window w;
        QList<QObject *> commands;
        for (const auto &menu : w.items()) {
            for (QObject *a : menu) {
                if (a && !a->property("command").toString().isEmpty())
                    commands << a;
            }
        }
        // 14 is the number of command rows in expectedMenus: four in File, five in Recording and
        // five in Help.
        QCOMPARE(commands.size(), 14);
        // For each command item, its enabled state must match what the controller's isEnabled says
        // for that command.
        auto check = [&](const char *where) {
            for (QObject *a : commands) {
                const QString command = a->property("command").toString();
                QVERIFY2(a->property("enabled").toBool() == w.menus.isEnabled(command),
                         qPrintable(QString::fromLatin1(where) + ": " + command));
            }
        };
        check("idle");
        // Open Previews is enabled only once a camera is chosen. Setting view 0's camera enables
        // it without any menu being reopened.
        QVERIFY(!w.action("Open Previews")->property("enabled").toBool());
        w.rig.studio->setCameraID(0, QStringLiteral("cam0"));
        QVERIFY(w.action("Open Previews")->property("enabled").toBool());
        for (const char *phase : {"opening", "preview", "countdown", "starting", "recording",
                                  "stopping", "closing", "idle"}) {
            // Phases are set through the rig's peer, without any recorders, and the loop ends back
            // in "idle".
            w.rig.peer().setPhase(QString::fromLatin1(phase));
            check(phase);
        }
        // The help items are offered in every phase.
        for (const char *phase : {"recording", "closing"}) {
            w.rig.peer().setPhase(QString::fromLatin1(phase));
            for (const char *help :
                 {"Online Manual", "Support", "Camera & Audio Permissions Guide"})
                QVERIFY(w.action(help)->property("enabled").toBool());
        }
    }

    // A whole take by shortcuts; each shortcut acts only where its item is
    // enabled.
    void shortcuts()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));

        // Nothing selected: Open Previews does nothing.
        w.key(Qt::Key_P, ctrlShift);
        QCOMPARE(w.rig.studio->phase(), Studio::Idle);
        QVERIFY(w.rig.recorders.madeFor.isEmpty());

        // Ctrl+S saves a scene (the panel opens; cancelled here).
        w.key(Qt::Key_S, ctrl);
        QCOMPARE(w.rig.dialogs.saveRequests.size(), 1);
        // Ctrl+Shift+S does not reach Save, and Stop is not offered.
        w.key(Qt::Key_S, ctrlShift);
        QCOMPARE(w.rig.dialogs.saveRequests.size(), 1);
        QCOMPARE(w.rig.studio->phase(), Studio::Idle);

        w.rig.studio->setCameraID(0, QStringLiteral("cam0"));
        w.rig.studio->setCameraID(1, QStringLiteral("cam1"));
        // With two cameras chosen the studio is in Opening, and it reaches Preview only after each
        // of its recorders completes prepare.
        w.key(Qt::Key_P, ctrlShift);
        QCOMPARE(w.rig.studio->phase(), Studio::Opening);
        for (int view : w.rig.studio->recorders().keys())
            w.rig.rec(view)->completePrepare();
        QCOMPARE(w.rig.studio->phase(), Studio::Preview);

        // Loading and the folder are not offered in "preview".
        w.key(Qt::Key_O, ctrl);
        w.key(Qt::Key_O, ctrlShift);
        // Neither Ctrl+O nor Ctrl+Shift+O opened a dialog.
        QCOMPARE(w.rig.dialogs.openRequests.size(), 0);

        // Record, then Ctrl+. cancels the countdown.
        w.key(Qt::Key_R, ctrlShift);
        QCOMPARE(w.rig.studio->phase(), Studio::Countdown);
        w.key(Qt::Key_Period, ctrl);
        QCOMPARE(w.rig.studio->phase(), Studio::Preview);
        QCOMPARE(w.rig.studio->message(),
                 QStringLiteral("Countdown canceled. Ready when you are."));

        w.key(Qt::Key_R, ctrlShift);
        QCOMPARE(w.rig.studio->phase(), Studio::Countdown);
        w.key(Qt::Key_R, ctrlShift); // not offered again during the countdown
        // The scheduler is manual, so time passes only through advance. After 5000 and then 150
        // more milliseconds the studio is Starting, and view 0's recorder was asked to record
        // once, so the second Ctrl+Shift+R did not start a second countdown.
        w.rig.scheduler.advance(5000);
        w.rig.scheduler.advance(150);
        QCOMPARE(w.rig.studio->phase(), Studio::Starting);
        QCOMPARE(w.rig.rec(0)->count("record"), 1);

        // During the take Ctrl+S saves nothing; Ctrl+Shift+S stops.
        w.key(Qt::Key_S, ctrl);
        QCOMPARE(w.rig.dialogs.saveRequests.size(), 1);
        w.key(Qt::Key_S, ctrlShift);
        QCOMPARE(w.rig.studio->phase(), Studio::Stopping);
        QCOMPARE(w.rig.rec(0)->count("stop"), 1);
        // Stop was given: a second Ctrl+Shift+S is not offered.
        w.key(Qt::Key_S, ctrlShift);
        QCOMPARE(w.rig.rec(0)->count("stop"), 1);

        // The last take opens in the file manager.
        w.key(Qt::Key_F, ctrlShift);
        // By now the studio knows its last take, and Ctrl+Shift+F opens that folder as a local
        // file URL through the folder action.
        QCOMPARE(w.opened, QList<QUrl>{QUrl::fromLocalFile(*w.rig.studio->lastTake())});

        // Help and quit are always there.
        w.opened.clear();
        w.key(Qt::Key_Question, ctrl);
        // Ctrl+? opens the manual URL that was given to the help pages.
        QCOMPARE(w.opened, QList<QUrl>{QUrl("https://orvendel.example/manual")});
        w.key(Qt::Key_Q, ctrl);
        QCOMPARE(w.quits, 1);
    }

    void minimize()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        w.key(Qt::Key_M, ctrl);
        // Minimising is polled for because the window state changes asynchronously.
        QTRY_VERIFY(w.view.windowStates() & Qt::WindowMinimized);
    }

    void about()
    {
        Window w;
        // The action is triggered directly, without a menu being opened.
        QMetaObject::invokeMethod(w.action("About Orvendel"), "trigger");
        QCOMPARE(w.abouts, 1);
    }

    // Cut, Copy, Paste and Select All act on the focused text field.
    void editing()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        // Cards come from a Repeater: search the item tree, not the object tree.
        std::function<QQuickItem *(QQuickItem *)> findField = [&](QQuickItem *item) {
            if (item->inherits("QQuickTextInput") && item->isVisible())
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = findField(child))
                    return found;
            }
            return static_cast<QQuickItem *>(nullptr);
        };
        QQuickItem *field = findField(w.view.rootObject());
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("Wide shot"));
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());
        // The clipboard is cleared first, so the text found after Copy can only have come from
        // Copy.
        QGuiApplication::clipboard()->clear();

        auto trigger = [&](const char *text) {
            QMetaObject::invokeMethod(w.action(QString::fromUtf8(text)), "trigger");
        };
        // Select All selects the whole field and Copy puts that text on the clipboard. Cut empties
        // the field but leaves the clipboard, so two pastes give "Wide shot" twice.
        trigger("Select All");
        QCOMPARE(field->property("selectedText").toString(), QStringLiteral("Wide shot"));
        trigger("Copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Wide shot"));
        trigger("Cut");
        QCOMPARE(field->property("text").toString(), QString());
        trigger("Paste");
        trigger("Paste");
        QCOMPARE(field->property("text").toString(), QStringLiteral("Wide shotWide shot"));
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
