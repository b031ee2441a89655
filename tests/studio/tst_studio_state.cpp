// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"
#include "support/fake_dialogs.h"
#include "support/studio_test_peer.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace orvendel;

class TestStudioState : public QObject
{
    Q_OBJECT

private slots:
    void freshStudio()
    {
        Studio studio{StudioServices{}};
        QCOMPARE(studio.phaseName(), QStringLiteral("idle"));
        QVERIFY(!studio.locked());
        QVERIFY(!studio.busy());
        QCOMPARE(studio.message(), QStringLiteral("Select cameras, then open previews."));
        QCOMPARE(studio.states(), QStringList(5, QStringLiteral("Not selected")));
        QCOMPARE(studio.resolutions(), QStringList(5, QStringLiteral("720p")));
        QCOMPARE(studio.viewNames(), (QStringList{"Perspective 1", "Perspective 2", "Perspective 3",
                                                  "Perspective 4", "Perspective 5"}));
        QCOMPARE(studio.cameraIDs(), QStringList(5, QString()));
        QCOMPARE(studio.micIDs(), QStringList(5, QString()));
        QCOMPARE(studio.interruptions(), QStringList(5, QString()));
        QCOMPARE(studio.logos().size(), 5);
        for (const auto &logo : studio.logos())
            QVERIFY(logo == LogoOverlay());
        QVERIFY(studio.recorders().isEmpty());
        QVERIFY(studio.previewRecorders().isEmpty());
        QVERIFY(studio.cameras().isEmpty());
        QVERIFY(studio.microphones().isEmpty());
        QVERIFY(studio.screens().isEmpty());
        QVERIFY(!studio.lastTake());
        QVERIFY(!studio.started());
        QVERIFY(!studio.countdown());
        QVERIFY(!studio.recordingLogURL());
        QVERIFY(studio.activeCaptures().isEmpty());
        QVERIFY(studio.pending().isEmpty());
        QVERIFY(studio.finished().isEmpty());
        QVERIFY(!studio.failed());
        QVERIFY(!studio.stopRequested());
        QCOMPARE(studio.destination(),
                 QStandardPaths::standardLocations(QStandardPaths::MoviesLocation).value(0));
    }

    void derivedFromPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("setupEditable");
        QTest::newRow("idle") << "idle" << false << false << true;
        QTest::newRow("opening") << "opening" << true << false << false;
        QTest::newRow("preview") << "preview" << true << false << true;
        QTest::newRow("countdown") << "countdown" << true << true << false;
        QTest::newRow("starting") << "starting" << true << true << false;
        QTest::newRow("recording") << "recording" << true << true << false;
        QTest::newRow("stopping") << "stopping" << true << true << false;
        QTest::newRow("closing") << "closing" << true << false << false;
    }

    // The phase is an enum; its texts are the ones the log and the command
    // line show, exactly.
    void phaseNames()
    {
        const QMetaEnum phases = QMetaEnum::fromType<Studio::Phase>();
        QStringList names;
        for (int i = 0; i < phases.keyCount(); ++i)
            names << Studio::phaseName(Studio::Phase(phases.value(i)));
        QCOMPARE(names, QStringList({"idle", "opening", "preview", "countdown", "starting",
                                     "recording", "stopping", "closing"}));
        Studio studio{StudioServices{}};
        QCOMPARE(studio.property("phase").value<Studio::Phase>(), Studio::Idle);
        QCOMPARE(studio.phaseName(), QStringLiteral("idle"));
    }

    void derivedFromPhase()
    {
        QFETCH(QString, phase);
        QFETCH(bool, locked);
        QFETCH(bool, busy);
        QFETCH(bool, setupEditable);
        Studio studio{StudioServices{}};
        StudioTestPeer{studio}.setPhase(phase);
        QCOMPARE(studio.locked(), locked);
        QCOMPARE(studio.busy(), busy);
        QCOMPARE(studio.setupEditable(), setupEditable);
        QCOMPARE(studio.property("locked").toBool(), locked);
        QCOMPARE(studio.property("busy").toBool(), busy);
        QCOMPARE(studio.property("setupEditable").toBool(), setupEditable);
        QCOMPARE(Studio::lockedIn(studio.phase()), locked);
        QCOMPARE(Studio::busyIn(studio.phase()), busy);
        QCOMPARE(Studio::setupEditableIn(studio.phase()), setupEditable);
    }

    // The studio's own setup actions follow the same rules: a logo is chosen
    // and a scene saved while the setup is editable; the recording folder
    // and a scene to load only while nothing is held. A refused action asks
    // nothing.
    void setupActionsFollowTheRules_data() { derivedFromPhase_data(); }

    void setupActionsFollowTheRules()
    {
        QFETCH(QString, phase);
        QFETCH(bool, locked);
        QFETCH(bool, setupEditable);
        test::FakeDialogs dialogs;
        StudioServices services;
        services.dialogs = &dialogs;
        Studio studio{services};
        StudioTestPeer{studio}.setPhase(phase);

        studio.chooseLogo(0);
        QCOMPARE(dialogs.openRequests.size(), setupEditable ? 1 : 0);
        studio.saveScene();
        QCOMPARE(dialogs.saveRequests.size(), setupEditable ? 1 : 0);
        dialogs.openRequests.clear();
        studio.chooseFolder();
        QCOMPARE(dialogs.openRequests.size(), locked ? 0 : 1);
        dialogs.openRequests.clear();
        studio.loadScene();
        QCOMPARE(dialogs.openRequests.size(), locked ? 0 : 1);
        if (locked) {
            QCOMPARE(studio.message(),
                     QStringLiteral("Choose Change setup before loading a scene."));
        }
    }

    void viewWriteIsOneAnnouncedWriteOfTheArray()
    {
        Studio studio{StudioServices{}};
        QSignalSpy ids(&studio, &Studio::cameraIDsChanged);
        QSignalSpy names(&studio, &Studio::viewNamesChanged);
        QSignalSpy logos(&studio, &Studio::logosChanged);
        studio.setCameraID(2, QStringLiteral("cam"));
        studio.setViewName(0, QStringLiteral("Wide"));
        studio.setLogoEnabled(4, true);
        QCOMPARE(ids.count(), 1);
        QCOMPARE(names.count(), 1);
        QCOMPARE(logos.count(), 1);
        QCOMPARE(studio.cameraIDs().at(2), QStringLiteral("cam"));
        QCOMPARE(studio.viewNames().at(0), QStringLiteral("Wide"));
        QVERIFY(studio.logos().at(4).enabled);
    }

    void viewArraysKeepFiveEntries()
    {
        Studio studio{StudioServices{}};
        studio.setCameraID(5, QStringLiteral("x"));
        studio.setCameraID(-1, QStringLiteral("x"));
        studio.setMicID(7, QStringLiteral("x"));
        QCOMPARE(studio.cameraIDs().size(), 5);
        QCOMPARE(studio.micIDs().size(), 5);
        QCOMPARE(studio.cameraIDs(), QStringList(5, QString()));
    }

    void everyPhaseWriteIsAnnounced()
    {
        Studio studio{StudioServices{}};
        QSignalSpy phase(&studio, &Studio::phaseChanged);
        StudioTestPeer peer{studio};
        peer.setPhase(QStringLiteral("opening"));
        peer.setPhase(QStringLiteral("opening"));
        QCOMPARE(phase.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestStudioState)
#include "tst_studio_state.moc"
