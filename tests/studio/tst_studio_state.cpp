#include "studio/studio.h"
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
        QTest::newRow("idle") << "idle" << false << false;
        QTest::newRow("opening") << "opening" << true << false;
        QTest::newRow("preview") << "preview" << true << false;
        QTest::newRow("countdown") << "countdown" << true << true;
        QTest::newRow("starting") << "starting" << true << true;
        QTest::newRow("recording") << "recording" << true << true;
        QTest::newRow("stopping") << "stopping" << true << true;
        QTest::newRow("closing") << "closing" << true << false;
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
        Studio studio{StudioServices{}};
        StudioTestPeer{studio}.setPhase(phase);
        QCOMPARE(studio.locked(), locked);
        QCOMPARE(studio.busy(), busy);
        QCOMPARE(studio.property("locked").toBool(), locked);
        QCOMPARE(studio.property("busy").toBool(), busy);
    }

    void slotWriteIsOneAnnouncedWriteOfTheArray()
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

    void slotArraysKeepFiveEntries()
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
