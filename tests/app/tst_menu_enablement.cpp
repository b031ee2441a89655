// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/menu_enablement.h"
#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QList<MenuCommand> allCommands{
    MenuCommand::loadScene,       MenuCommand::saveScene,     MenuCommand::recordingFolder,
    MenuCommand::showLastTake,    MenuCommand::openPreviews,  MenuCommand::recordAll,
    MenuCommand::cancelCountdown, MenuCommand::stopRecording, MenuCommand::changeSetup,
    MenuCommand::manual,          MenuCommand::support,       MenuCommand::permissionsGuide,
    MenuCommand::repairCamera,    MenuCommand::repairAudio,
};

QStringList enabledNames(const MenuState &state)
{
    QStringList names;
    for (MenuCommand command : allCommands) {
        if (menuCommandEnabled(command, state))
            names << menuCommandName(command);
    }
    return names;
}

Studio::Phase phaseNamed(const QString &name)
{
    const QMetaEnum phases = QMetaEnum::fromType<Studio::Phase>();
    for (int i = 0; i < phases.keyCount(); ++i) {
        if (Studio::phaseName(Studio::Phase(phases.value(i))) == name)
            return Studio::Phase(phases.value(i));
    }
    qFatal("no phase %s", qPrintable(name));
}

const QStringList help{"menuManual", "menuSupport", "menuPermissionsGuide"};

} // namespace

class TestMenuEnablement : public QObject
{
    Q_OBJECT

private slots:
    void names()
    {
        for (MenuCommand command : allCommands) {
            const QString name = menuCommandName(command);
            QVERIFY(name.startsWith(QLatin1String("menu")));
            QCOMPARE(menuCommandNamed(name), command);
        }
        QCOMPARE(menuCommandNamed(QStringLiteral("menuQuit")), std::nullopt);
        QCOMPARE(menuCommandNamed(QStringLiteral("menuopenpreviews")), std::nullopt);
    }

    // Every command in every situation: the enabled set, compared whole.
    void table_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("recordersOpen");
        QTest::addColumn<bool>("sourceSelected");
        QTest::addColumn<bool>("hasLastTake");
        QTest::addColumn<QStringList>("enabled"); // besides the help commands

        const QStringList idleSet{"menuLoadScene", "menuSaveScene", "menuRecordingFolder",
                                  "menuRepairCamera", "menuRepairAudio"};
        QTest::newRow("idle, nothing selected") << "idle" << false << false << false << idleSet;
        QTest::newRow("idle, one source selected")
            << "idle" << false << true << false
            << QStringList{"menuLoadScene",    "menuSaveScene",    "menuRecordingFolder",
                           "menuOpenPreviews", "menuRepairCamera", "menuRepairAudio"};
        QTest::newRow("idle after a take, cameras released")
            << "idle" << false << true << true
            << QStringList{"menuLoadScene",    "menuSaveScene",    "menuRecordingFolder",
                           "menuShowLastTake", "menuOpenPreviews", "menuRepairCamera",
                           "menuRepairAudio"};
        // Recorders still held in "idle" (never by the studio's own flow, but
        // the repair must not run past an open device).
        QTest::newRow("idle with recorders held")
            << "idle" << true << true << false
            << QStringList{"menuLoadScene", "menuSaveScene", "menuRecordingFolder",
                           "menuOpenPreviews"};
        QTest::newRow("opening") << "opening" << true << true << false << QStringList{};
        QTest::newRow("preview") << "preview" << true << true << false
                                 << QStringList{"menuSaveScene", "menuRecordAll",
                                                "menuChangeSetup"};
        QTest::newRow("countdown")
            << "countdown" << true << true << false << QStringList{"menuCancelCountdown"};
        QTest::newRow("starting") << "starting" << true << true << true
                                  << QStringList{"menuShowLastTake", "menuStopRecording"};
        QTest::newRow("recording") << "recording" << true << true << true
                                   << QStringList{"menuShowLastTake", "menuStopRecording"};
        QTest::newRow("stopping: Stop was already given")
            << "stopping" << true << true << true << QStringList{"menuShowLastTake"};
        QTest::newRow("preview after a take")
            << "preview" << true << true << true
            << QStringList{"menuSaveScene", "menuShowLastTake", "menuRecordAll", "menuChangeSetup"};
        QTest::newRow("closing") << "closing" << true << true << true
                                 << QStringList{"menuShowLastTake"};
    }

    void table()
    {
        QFETCH(QString, phase);
        QFETCH(bool, recordersOpen);
        QFETCH(bool, sourceSelected);
        QFETCH(bool, hasLastTake);
        QFETCH(QStringList, enabled);

        MenuState state;
        state.phase = phaseNamed(phase);
        state.recordersOpen = recordersOpen;
        state.sourceSelected = sourceSelected;
        state.hasLastTake = hasLastTake;

        QStringList expected = enabled + help;
        QStringList actual = enabledNames(state);
        expected.sort();
        actual.sort();
        QCOMPARE(actual, expected);
    }

    // The setup commands ask the studio's own rules, in every phase.
    void setupCommandsAskTheStudio()
    {
        const QMetaEnum phases = QMetaEnum::fromType<Studio::Phase>();
        for (int i = 0; i < phases.keyCount(); ++i) {
            MenuState state;
            state.phase = Studio::Phase(phases.value(i));
            const bool editable = Studio::setupEditableIn(state.phase);
            const bool locked = Studio::lockedIn(state.phase);
            QCOMPARE(menuCommandEnabled(MenuCommand::saveScene, state), editable);
            QCOMPARE(menuCommandEnabled(MenuCommand::loadScene, state), !locked);
            QCOMPARE(menuCommandEnabled(MenuCommand::recordingFolder, state), !locked);
            QCOMPARE(menuCommandEnabled(MenuCommand::repairCamera, state), !locked);
        }
    }

    // The state is read from the studio as it is now.
    void followsTheStudio()
    {
        TakeRig rig;
        rig.listSources();
        auto enabled = [&](MenuCommand command) {
            return menuCommandEnabled(command, MenuState::of(*rig.studio));
        };

        QVERIFY(!enabled(MenuCommand::openPreviews));
        QVERIFY(!enabled(MenuCommand::showLastTake));
        rig.studio->setCameraID(2, QStringLiteral("cam1"));
        QVERIFY(enabled(MenuCommand::openPreviews));
        rig.studio->setCameraID(2, QString());
        QVERIFY(!enabled(MenuCommand::openPreviews));

        rig.openWith({"cam0", "cam1"});
        QCOMPARE(rig.studio->phase(), Studio::Preview);
        QVERIFY(!enabled(MenuCommand::repairCamera));
        QVERIFY(!enabled(MenuCommand::loadScene));
        QVERIFY(enabled(MenuCommand::recordAll));

        rig.countdownToStart();
        QCOMPARE(rig.studio->phase(), Studio::Starting);
        QVERIFY(enabled(MenuCommand::showLastTake));
        QVERIFY(enabled(MenuCommand::stopRecording));
        QVERIFY(!enabled(MenuCommand::saveScene));

        // After the take the cameras are released: the last take stays offered.
        rig.peer().setPhase(Studio::Preview);
        rig.studio->closePreviews();
        QTRY_COMPARE(rig.studio->phase(), Studio::Idle);
        QVERIFY(rig.studio->recorders().isEmpty());
        QVERIFY(enabled(MenuCommand::showLastTake));
        QVERIFY(enabled(MenuCommand::repairAudio));
    }
};

QTEST_GUILESS_MAIN(TestMenuEnablement)
#include "tst_menu_enablement.moc"
