// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/take_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QString changeSetup = QStringLiteral("Change your selections or open previews again.");
const QString closingOrvendel = QStringLiteral("Cameras released. Closing Orvendel…");

} // namespace

class TestRelease : public QObject
{
    Q_OBJECT

private slots:
    void closePreviewsOnlyInPreview_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char *phase :
             {"idle", "opening", "countdown", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase;
    }

    void closePreviewsOnlyInPreview()
    {
        QFETCH(QString, phase);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.peer().setPhase(phase);
        rig.peer().setMessage(QStringLiteral("before"));
        rig.studio->closePreviews();
        rig.drainMainQueue();
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), QStringLiteral("before"));
        QCOMPARE(rig.rec(0)->count("close"), 0);
        QCOMPARE(rig.studio->recorders().size(), 1);
    }

    // The release waits for every close and keeps the recorders alive until
    // the last one has closed; the maps are emptied only at the end.
    void closePreviewsWaitsForEveryClose()
    {
        TakeRig rig;
        rig.listSources();
        rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        rig.openWith({"cam0", "", "cam2"});
        rig.studio->setViewName(0, QStringLiteral("Wide"));
        QSignalSpy recordersChanged(rig.studio, &Studio::recordersChanged);

        rig.studio->closePreviews();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("closing"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Releasing cameras…"));
        QCOMPARE(rig.rec(0)->calls.last(), QStringLiteral("close"));
        QCOMPARE(rig.rec(2)->calls.last(), QStringLiteral("close"));

        std::weak_ptr<FakeRecorder> first = rig.rec(0);
        first.lock()->completeClose();
        rig.drainMainQueue();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("closing"));
        QCOMPARE(rig.studio->recorders().size(), 2);
        QCOMPARE(recordersChanged.count(), 0);
        QVERIFY(!first.expired()); // closed, but kept until the others are done

        rig.rec(2)->completeClose();
        // The continuation comes on a later turn of the main queue.
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("closing"));
        QTRY_COMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(rig.studio->message(), changeSetup);
        QCOMPARE(rig.studio->states(), QStringList(5, QStringLiteral("Not selected")));
        QVERIFY(rig.studio->recorders().isEmpty());
        QVERIFY(rig.studio->previewRecorders().isEmpty());
        QVERIFY(first.expired());
        QVERIFY(!rig.recorders.alive(2));
        // The user's setup stays.
        QCOMPARE(rig.studio->cameraIDs().at(2), QStringLiteral("cam2"));
        QCOMPARE(rig.studio->viewNames().at(0), QStringLiteral("Wide"));
    }

    void continuationAlwaysOnALaterTurn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no recorders") << -1;
        QTest::newRow("close completes inside close()") << int(FakeRecorder::CloseMode::immediate);
        QTest::newRow("close completes on the main queue") << int(FakeRecorder::CloseMode::queued);
    }

    void continuationAlwaysOnALaterTurn()
    {
        QFETCH(int, mode);
        TakeRig rig;
        rig.listSources();
        if (mode >= 0) {
            rig.recorders.configure = [mode](FakeRecorder &r) {
                r.closeMode = FakeRecorder::CloseMode(mode);
            };
            rig.openWith({"cam0", "cam1"});
        } else {
            rig.peer().setPhase(QStringLiteral("preview"));
        }
        int completions = 0;
        rig.studio->releaseCameras(QStringLiteral("done"), false, [&] { ++completions; });
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("closing"));
        QCOMPARE(completions, 0);
        QTRY_COMPARE(completions, 1);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(rig.studio->message(), QStringLiteral("done"));
    }

    void clearsTheTakeButKeepsItsRecord()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        rig.countdownToStart();
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        rig.rec(1)->fire(RecorderEvent::Kind::captureEnded, QStringLiteral("Capture ended: x"));
        rig.rec(1)->fire(RecorderEvent::Kind::failed, QStringLiteral("Failed: y"), true);
        rig.peer().setPending({3});
        const auto lastTake = rig.studio->lastTake();
        const auto log = rig.studio->recordingLogURL();
        const QStringList interruptions = rig.studio->interruptions();
        rig.peer().setPhase(QStringLiteral("preview"));

        QStringList seen;
        rig.studio->releaseCameras(QStringLiteral("bye"), false, [&] {
            // Everything is in place before the completion runs.
            seen << rig.studio->phaseName() << rig.studio->message();
        });
        QTRY_COMPARE(seen, (QStringList{"idle", "bye"}));
        QVERIFY(rig.studio->pending().isEmpty());
        QVERIFY(rig.studio->finished().isEmpty());
        QVERIFY(rig.studio->activeCaptures().isEmpty());
        QVERIFY(!rig.studio->started());
        QCOMPARE(rig.studio->states().at(1), QStringLiteral("Failed: y"));
        QCOMPARE(rig.studio->interruptions(), interruptions);
        QVERIFY(rig.studio->failed());
        QCOMPARE(rig.studio->lastTake(), lastTake);
        QCOMPARE(rig.studio->recordingLogURL(), log);
    }

    void secondReleaseIsDropped()
    {
        TakeRig rig;
        rig.listSources();
        rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        rig.openWith({"cam0"});
        int first = 0;
        int second = 0;
        rig.studio->releaseCameras(QStringLiteral("first"), false, [&] { ++first; });
        rig.studio->releaseCameras(QStringLiteral("second"), true, [&] { ++second; });
        QCOMPARE(rig.rec(0)->count("close"), 1);
        QCOMPARE(rig.studio->message(), QStringLiteral("Releasing cameras…"));
        rig.rec(0)->completeClose();
        QTRY_COMPARE(first, 1);
        rig.drainMainQueue();
        QCOMPARE(second, 0);
        QCOMPARE(rig.studio->message(), QStringLiteral("first"));
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Ready · 720p"));
    }

    void studioGoneBeforeTheLastClose()
    {
        TakeRig rig;
        rig.listSources();
        rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        rig.openWith({"cam0"});
        bool ran = false;
        rig.studio->releaseCameras(QStringLiteral("x"), false, [&] { ran = true; });
        std::shared_ptr<FakeRecorder> survivor = rig.rec(0);
        rig.owned.reset();
        rig.studio = nullptr;
        survivor->completeClose();
        rig.drainMainQueue();
        QVERIFY(!ran);
    }

    // Quit during the countdown: canceled first, then the release.
    void shutdownForQuit_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("preview") << "preview" << QStringList{"Releasing cameras…", closingOrvendel};
        QTest::newRow("countdown") << "countdown"
                                   << QStringList{"Countdown canceled. Ready when you are.",
                                                  "Releasing cameras…", closingOrvendel};
    }

    void shutdownForQuit()
    {
        QFETCH(QString, phase);
        QFETCH(QStringList, messages);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        if (phase == QLatin1String("countdown"))
            rig.studio->record();
        QStringList seen;
        connect(rig.studio, &Studio::messageChanged, rig.studio,
                [&] { seen << rig.studio->message(); });
        bool quitContinues = false;
        rig.studio->shutdownForQuit([&] { quitContinues = true; });
        QTRY_VERIFY(quitContinues);
        QCOMPARE(seen, messages);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(rig.studio->states(), (QStringList{"Ready · 720p", "Ready · 720p", "Not selected",
                                                    "Not selected", "Not selected"}));
        QVERIFY(!rig.studio->countdownTimerRunning());
        rig.scheduler.advance(10000);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
    }

    void openAgainAfterRelease()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.studio->closePreviews();
        QTRY_COMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        rig.openWith({"cam0"});
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.recorders.madeFor, (QList<int>{0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestRelease)
#include "tst_release.moc"
