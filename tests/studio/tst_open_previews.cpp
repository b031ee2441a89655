// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/take_rig.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace orvendel;
using namespace orvendel::test;

// Lets RecordingResolution be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(RecordingResolution)

namespace {

// The number after "screen:" is the display id; prepareArguments expects it to arrive as
// std::optional<quint32>(69733378).
const QString screenID = QStringLiteral("screen:69733378");
const QString screenDeclined = QStringLiteral(
    "Screen sharing was declined in the desktop's sharing dialog. Open previews again and choose "
    "Share in the dialog. If no dialog appears, allow screen sharing for Orvendel in GNOME "
    "Settings → Privacy or KDE System Settings → Application Permissions; a sandboxed install "
    "(Flatpak, Snap) also needs its screen cast permission.");
const QString failedOpening = QStringLiteral(
    "Could not open every camera. See slot errors, check USB connections, and try 720p.");
const QString disconnected =
    QStringLiteral("Source disconnected. Refresh sources and select it again.");

// Sets the camera ids of views 0 to ids.size() − 1 and the microphone ids of views 0 to
// mics.size() − 1; later views keep what they had.
void select(Studio &studio, const QStringList &ids, const QStringList &mics)
{
    for (int view = 0; view < ids.size(); ++view)
        studio.setCameraID(view, ids.at(view));
    for (int view = 0; view < mics.size(); ++view)
        studio.setMicID(view, mics.at(view));
}

} // namespace

class TestOpenPreviews : public QObject
{
    Q_OBJECT

private slots:
    // Every row must stay idle, emit no phaseChanged and make no recorder; the message names the
    // first rule that is broken, so the row order documents the order in which the rules are
    // checked.
    void validation_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<bool>("screenAllowed"); // the check and the request both answer this
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("requests");

        const QString noScreenRequests;
        QTest::newRow("nothing selected")
            << QStringList{"", "", "", "", ""} << QStringList{} << true
            << "Select at least one camera or screen." << QStringList{};
        // A microphone on its own does not count as a selected source.
        QTest::newRow("microphone alone is still nothing selected")
            << QStringList{} << QStringList{"mic0"} << true
            << "Select at least one camera or screen." << QStringList{};
        QTest::newRow("same camera twice")
            << QStringList{"cam0", "", "cam0"} << QStringList{} << true
            << "Select each camera or display only once." << QStringList{};
        // Two identical display ids get the duplicate message, not the two-screens one, so the
        // duplicate rule is checked first.
        QTest::newRow("same display twice: duplicate rule first")
            << QStringList{screenID, screenID} << QStringList{} << true
            << "Select each camera or display only once." << QStringList{};
        // screenID and "screen:5" are two different displays, and only one is allowed.
        QTest::newRow("two displays")
            << QStringList{screenID, "cam0", "screen:5"} << QStringList{} << true
            << "Choose one screen perspective alongside up to four cameras." << QStringList{};
        QTest::newRow("screen recording not allowed")
            << QStringList{"cam0", screenID} << QStringList{} << false << screenDeclined
            << QStringList{"screen-check", "screen-request"};
        // The screen refusal wins even though both views also share mic0.
        QTest::newRow("screen rule before duplicate microphone")
            << QStringList{"cam0", screenID} << QStringList{"mic0", "mic0"} << false
            << screenDeclined << QStringList{"screen-check", "screen-request"};
        // View 1 has a microphone but no camera, yet the duplicate-microphone message wins.
        QTest::newRow("duplicate microphone before microphone without source")
            << QStringList{"cam0", ""} << QStringList{"mic0", "mic0"} << true
            << "Assign each microphone to only one camera. Its audio will be included in that "
               "camera's file."
            << QStringList{};
        // View 1 has mic1 but an empty camera id.
        QTest::newRow("microphone without source")
            << QStringList{"cam0", "", "cam1"} << QStringList{"", "mic1"} << true
            << "A microphone must be assigned to an active camera slot." << QStringList{};
    }

    void validation()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, mics);
        QFETCH(bool, screenAllowed);
        QFETCH(QString, message);
        QFETCH(QStringList, requests);

        TakeRig rig;
        rig.listSources();
        // The check and the request read the same flag, so a row either passes at the check or is
        // refused at the request.
        rig.platform.screenCaptureAllowed = screenAllowed;
        rig.platform.screenRequest = screenAllowed;
        select(*rig.studio, ids, mics);
        QSignalSpy phase(rig.studio, &Studio::phaseChanged);

        rig.studio->openPreviews();
        // Runs anything posted to the main queue before the assertions.
        rig.drainMainQueue();

        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        // No phaseChanged at all: a refused opening never passes through "opening".
        QCOMPARE(phase.count(), 0);
        QCOMPARE(rig.platform.permissionRequests, requests);
        QVERIFY(rig.recorders.madeFor.isEmpty());
    }

    void screenPermissionAskedOnlyWhenNotGranted()
    {
        TakeRig rig;
        rig.listSources();
        // The check says no and the request says yes, so both calls are recorded; with only a
        // screen selected, no camera access is asked.
        rig.platform.screenCaptureAllowed = false;
        rig.platform.screenRequest = true; // the prompt answered yes
        select(*rig.studio, {screenID}, {});
        rig.studio->openPreviews();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
        QCOMPARE(rig.platform.permissionRequests, (QStringList{"screen-check", "screen-request"}));
    }

    // A system dialog (the desktop portal on Wayland) answers later. While it
    // is open nothing changes and opening again asks nothing more; a "no"
    // shows the screen permission's text; a "yes" runs every check again and
    // goes on to the camera permission, without asking for the screen twice.
    void screenPermissionAnsweredLater_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("requests");
        // Used only to fill the refusal column in rows where access is granted and the reason is
        // never read.
        const int declined = int(ScreenAccessRefusal::declined);
        QTest::newRow("no") << false << declined << QStringList{} << "idle" << screenDeclined
                            << QStringList{"screen-check", "screen-request"};
        // A portal that failed, or none at all, is not a user who said no.
        QTest::newRow("portal failed")
            << false << int(ScreenAccessRefusal::failed) << QStringList{} << "idle"
            << "The desktop's screen sharing service failed and shared no screen. Open previews "
               "again; if it fails again, log out and back in, or update xdg-desktop-portal and "
               "your desktop's portal (xdg-desktop-portal-gnome, -kde or -wlr)."
            << QStringList{"screen-check", "screen-request"};
        QTest::newRow("no portal")
            << false << int(ScreenAccessRefusal::noPortal) << QStringList{} << "idle"
            << "This Wayland desktop offers no screen sharing service, so no screen can be "
               "recorded. Install xdg-desktop-portal with your desktop's portal "
               "(xdg-desktop-portal-gnome, -kde or -wlr), then log out and back in."
            << QStringList{"screen-check", "screen-request"};
        // After the yes, the camera is asked, and the screen is not asked a second time.
        QTest::newRow("yes") << true << declined << QStringList{} << "opening"
                             << "Requesting camera access…"
                             << QStringList{"screen-check", "screen-request", "camera"};
        // The checks run again after the yes and find the duplicate microphone, so the camera is
        // never asked.
        QTest::newRow("yes, then a duplicate microphone")
            << true << declined << QStringList{"mic0", "mic0"} << "idle"
            << "Assign each microphone to only one camera. Its audio will be included in that "
               "camera's file."
            << QStringList{"screen-check", "screen-request"};
    }

    void screenPermissionAnsweredLater()
    {
        QFETCH(bool, granted);
        QFETCH(int, refusal);
        QFETCH(QStringList, mics);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        QFETCH(QStringList, requests);

        TakeRig rig;
        rig.listSources();
        rig.platform.screenCaptureAllowed = false;
        rig.platform.screenRequest = granted;
        rig.platform.screenRefusal = ScreenAccessRefusal(refusal);
        // The screen answer is held in pendingScreenAnswer until the test calls it.
        rig.platform.holdScreenAnswer = true;
        rig.platform.holdAccessAnswers = true; // the camera's answer is not the point here
        select(*rig.studio, {"cam0", screenID}, mics);
        const QString before = rig.studio->message();

        rig.studio->openPreviews();
        // The second call must add no request, so the list still holds only the two screen
        // entries.
        rig.studio->openPreviews(); // a second click while the dialog is open
        rig.drainMainQueue();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        // While the dialog is open, neither the phase nor the message changes.
        QCOMPARE(rig.studio->message(), before);
        QCOMPARE(rig.platform.permissionRequests, (QStringList{"screen-check", "screen-request"}));

        QVERIFY(rig.platform.pendingScreenAnswer);
        // Delivers the held screen answer.
        rig.platform.pendingScreenAnswer();
        rig.drainMainQueue();
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.platform.permissionRequests, requests);
    }

    void permissions_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<bool>("cameraGranted");
        QTest::addColumn<bool>("micGranted");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("prepared");

        const QString cameraDenied = QStringLiteral(
            "The system refused Orvendel access to the cameras. Allow camera access in GNOME "
            "Settings → Privacy → Camera or KDE System Settings → Application Permissions, check "
            "that your user may open the video devices (the \"video\" group), and give a "
            "sandboxed install (Flatpak, Snap) its camera permission. Then open previews again.");
        const QString micDenied = QStringLiteral(
            "The sound server refused Orvendel access to the microphone. Allow microphone access "
            "in GNOME Settings → Privacy → Microphone or KDE System Settings → Application "
            "Permissions, and give a sandboxed install (Flatpak, Snap) its audio permission; or "
            "choose No audio.");
        const QString opening = QStringLiteral("Requesting camera access…");

        // With no microphone selected, only the camera is asked.
        QTest::newRow("camera granted, no microphone")
            << QStringList{"cam0", "cam1"} << QStringList{} << true << true << QStringList{"camera"}
            << "opening" << opening << QList<int>{0, 1};
        QTest::newRow("camera denied")
            << QStringList{"cam0"} << QStringList{"mic0"} << false << true << QStringList{"camera"}
            << "idle" << cameraDenied << QList<int>{};
        QTest::newRow("camera then microphone granted")
            << QStringList{"cam0", "cam1"} << QStringList{"", "mic0"} << true << true
            << QStringList{"camera", "microphone"} << "opening" << opening << QList<int>{0, 1};
        QTest::newRow("microphone denied")
            << QStringList{"cam0"} << QStringList{"mic0"} << true << false
            << QStringList{"camera", "microphone"} << "idle" << micDenied << QList<int>{};
        // The screen check passes, so no screen request is made and no camera access is asked.
        QTest::newRow("screen only: nothing asked")
            << QStringList{"", "", screenID} << QStringList{} << true << true
            << QStringList{"screen-check"} << "opening" << opening << QList<int>{2};
        // The camera refusal never shows because no camera is selected; a microphone on the
        // screen's view is still asked for and accepted.
        QTest::newRow("microphone on the screen slot is accepted")
            << QStringList{screenID} << QStringList{"mic1"} << false << true
            << QStringList{"screen-check", "microphone"} << "opening" << opening << QList<int>{0};
        QTest::newRow("screen only, microphone denied")
            << QStringList{screenID} << QStringList{"mic1"} << true << false
            << QStringList{"screen-check", "microphone"} << "idle" << micDenied << QList<int>{};
    }

    void permissions()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, mics);
        QFETCH(bool, cameraGranted);
        QFETCH(bool, micGranted);
        QFETCH(QStringList, requests);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        QFETCH(QList<int>, prepared);

        TakeRig rig;
        rig.listSources();
        rig.platform.cameraGranted = cameraGranted;
        rig.platform.microphoneGranted = micGranted;
        select(*rig.studio, ids, mics);

        rig.studio->openPreviews();
        // "opening" is entered synchronously inside openPreviews, before any answer arrives.
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Requesting camera access…"));
        // Answers and prepare always continue on a later turn of the main queue.
        QVERIFY(rig.recorders.madeFor.isEmpty());

        // Spins the event loop until the phase matches or QTRY_COMPARE times out.
        QTRY_COMPARE(rig.studio->phaseName(), phase);
        rig.drainMainQueue();
        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.platform.permissionRequests, requests);
        QCOMPARE(rig.recorders.madeFor, prepared);
        // Every prepared view received exactly one prepare call.
        for (int view : prepared)
            QCOMPARE(rig.rec(view)->count("prepare"), 1);
    }

    void answersFromOtherThreads()
    {
        TakeRig rig;
        rig.listSources();
        rig.platform.holdAccessAnswers = true;
        select(*rig.studio, {"cam0"}, {"mic0"});
        rig.studio->openPreviews();
        QCOMPARE(rig.platform.permissionRequests, QStringList{"camera"});
        QCOMPARE(rig.platform.pendingAnswers.size(), 1);

        // The camera answer arrives on a platform thread, and the microphone
        // is asked from that same thread.
        std::thread([&] { rig.platform.pendingAnswers.takeFirst()(); }).join();
        // The microphone request is already recorded when the thread has been joined: it was made
        // synchronously on the thread that delivered the camera answer.
        QCOMPARE(rig.platform.permissionRequests, (QStringList{"camera", "microphone"}));
        QCOMPARE(rig.platform.pendingAnswers.size(), 1);
        QVERIFY(rig.recorders.madeFor.isEmpty());

        std::thread([&] { rig.platform.pendingAnswers.takeFirst()(); }).join();
        // Making recorders is left to the main thread, so nothing exists until the event loop
        // runs.
        QVERIFY(rig.recorders.madeFor.isEmpty()); // only on the main thread
        QTRY_COMPARE(rig.recorders.madeFor, QList<int>{0});
    }

    void deniedAnswerFromOtherThread()
    {
        TakeRig rig;
        rig.listSources();
        rig.platform.holdAccessAnswers = true;
        rig.platform.cameraGranted = false;
        select(*rig.studio, {"cam0"}, {});
        rig.studio->openPreviews();
        std::thread([&] { rig.platform.pendingAnswers.takeFirst()(); }).join();
        // A denial from another thread does not change the phase until the main loop runs.
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
        QTRY_COMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        QVERIFY(rig.recorders.madeFor.isEmpty());
    }

    void answerAfterStudioIsGone()
    {
        TakeRig rig;
        rig.listSources();
        rig.platform.holdAccessAnswers = true;
        select(*rig.studio, {"cam0"}, {});
        rig.studio->openPreviews();
        // Releases the studio the rig owns while the camera answer is still held.
        rig.owned.reset();
        // The late answer must reach no studio and make no recorder.
        rig.platform.pendingAnswers.takeFirst()();
        rig.drainMainQueue();
        QVERIFY(rig.recorders.madeFor.isEmpty());
    }

    void presetFromResolution_data()
    {
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<RecordingResolution>("preset");
        QTest::newRow("4K") << "4K" << RecordingResolution::uhd4K;
        QTest::newRow("1080p") << "1080p" << RecordingResolution::hd1080;
        QTest::newRow("720p") << "720p" << RecordingResolution::hd720;
        QTest::newRow("anything else") << "8K" << RecordingResolution::hd720;
        // The match is case-sensitive: "4k" falls back to 720p like any unknown text, including an
        // empty one.
        QTest::newRow("exact match only") << "4k" << RecordingResolution::hd720;
        QTest::newRow("empty") << "" << RecordingResolution::hd720;
    }

    void presetFromResolution()
    {
        QFETCH(QString, resolution);
        QFETCH(RecordingResolution, preset);
        TakeRig rig;
        rig.listSources();
        rig.studio->setResolution(3, resolution);
        // A screen needs no camera permission, so view 3 reaches prepare without any camera being
        // asked.
        rig.studio->setCameraID(3, screenID);
        rig.studio->openPreviews();
        rig.drainMainQueue();
        QVERIFY(rig.rec(3)->prepared);
        QCOMPARE(rig.rec(3)->prepared->preset, preset);
    }

    void prepareArguments()
    {
        TakeRig rig;
        rig.listSources();
        select(*rig.studio, {"cam1", screenID, "cam0"}, {"mic1", "", "mic0"});
        // Only view 0 is set to 1080p; views 1 and 2 keep their own resolution.
        rig.studio->setResolution(0, QStringLiteral("1080p"));
        rig.studio->openPreviews();
        rig.drainMainQueue();

        QCOMPARE(rig.recorders.madeFor, (QList<int>{0, 1, 2}));
        const auto &cam = *rig.rec(0)->prepared;
        QCOMPARE(cam.camera->uniqueID(), QStringLiteral("cam1"));
        // A camera view gets no screen id and a screen view gets no camera.
        QVERIFY(!cam.screenID);
        QCOMPARE(cam.microphone->uniqueID(), QStringLiteral("mic1"));
        QCOMPARE(cam.preset, RecordingResolution::hd1080);
        const auto &screen = *rig.rec(1)->prepared;
        QVERIFY(!screen.camera);
        QCOMPARE(screen.screenID, std::optional<quint32>(69733378));
        QVERIFY(!screen.microphone);
        QCOMPARE(rig.rec(2)->prepared->microphone->uniqueID(), QStringLiteral("mic0"));
        for (int view = 0; view < 3; ++view) {
            // Each recorder is made for its own view and has an event callback connected before it
            // opens.
            QCOMPARE(rig.rec(view)->index(), view);
            QVERIFY(rig.rec(view)->hasEventCallback());
            QCOMPARE(rig.studio->states().at(view), QStringLiteral("Opening…"));
        }
        QCOMPARE(rig.studio->states().at(3), QStringLiteral("Not selected"));
        // All three views stay pending until each one's prepare completes.
        QCOMPARE(QSet<int>(rig.studio->pending()), (QSet<int>{0, 1, 2}));
    }

    void allReady()
    {
        TakeRig rig;
        rig.listSources();
        select(*rig.studio, {"cam0", "", "cam2"}, {});
        rig.studio->setResolution(2, QStringLiteral("4K"));
        rig.studio->openPreviews();
        rig.drainMainQueue();

        rig.rec(2)->completePrepare();
        // The state shows "Ready · " followed by the view's resolution; view 0 was never set and
        // shows the 720p default.
        QCOMPARE(rig.studio->states().at(2), QStringLiteral("Ready · 4K"));
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
        // Preview recorders stay empty while any view is still pending.
        QVERIFY(rig.studio->previewRecorders().isEmpty());
        QCOMPARE(rig.studio->pending(), QSet<int>{0});

        rig.rec(0)->completePrepare();
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Ready · 720p"));
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->message(),
                 QStringLiteral("Previews ready. Record starts all selected sources."));
        // Once every view is ready, the preview recorders are the same map as the recorders.
        QVERIFY(rig.studio->previewRecorders() == rig.studio->recorders());
        QCOMPARE(rig.studio->previewRecorders().keys(), (QList<int>{0, 2}));
        QVERIFY(!rig.studio->failed());
    }

    // A recorder that answers inside prepare() must still find every other
    // view pending, or the previews would open before the others are ready.
    void answerDuringPrepareFindsFullPendingSet()
    {
        TakeRig rig;
        rig.listSources();
        // View 0's recorder answers success, an empty error, from inside prepare() itself.
        rig.recorders.configure = [](FakeRecorder &r) {
            if (r.index() == 0)
                r.autoPrepare = std::optional<QString>();
        };
        select(*rig.studio, {"cam0", "cam1"}, {});
        rig.studio->openPreviews();
        rig.drainMainQueue();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
        // Only view 1 is left, so view 0's early answer neither opened the previews nor was lost.
        QCOMPARE(rig.studio->pending(), QSet<int>{1});
        rig.rec(1)->completePrepare();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
    }

    void failedViews_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<QList<int>>("made");
        // "-" marks a recorder that is made but never sent prepare.
        QTest::addColumn<QStringList>("recorderAnswers"); // per made recorder; "" = success
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("message");
        // Only the screen failed: no camera advice (USB, 720p).
        const QString screenFailed = QStringLiteral(
            "Could not open the screen. See its view's error, refresh sources, and open previews "
            "again.");

        // cam9 is not among the listed sources: no recorder is made for it, and cam0 opens and is
        // then released again.
        QTest::newRow("camera unplugged before opening")
            << QStringList{"cam0", "cam9"} << QStringList{} << QList<int>{0} << QStringList{""}
            << QStringList{"Ready · 720p", disconnected, "Not selected", "Not selected",
                           "Not selected"}
            << failedOpening;
        // Only the screen failed, so the screen's own advice is shown.
        QTest::newRow("display gone") << QStringList{"cam0", "", "screen:5"} << QStringList{}
                                      << QList<int>{0} << QStringList{""}
                                      << QStringList{"Ready · 720p", "Not selected", disconnected,
                                                     "Not selected", "Not selected"}
                                      << screenFailed;
        // With a camera failing as well, the general camera advice is shown.
        QTest::newRow("display and a camera gone")
            << QStringList{"cam9", "", "screen:5"} << QStringList{} << QList<int>{} << QStringList{}
            << QStringList{disconnected, "Not selected", disconnected, "Not selected",
                           "Not selected"}
            << failedOpening;
        // mic7 is not listed, so view 1's recorder is made but never prepared, and the view
        // reports the microphone.
        QTest::newRow("microphone unplugged: recorder made but not prepared")
            << QStringList{"cam0", "cam1"} << QStringList{"", "mic7"} << QList<int>{0, 1}
            << QStringList{"", "-"}
            << QStringList{"Ready · 720p", "Microphone disconnected.", "Not selected",
                           "Not selected", "Not selected"}
            << failedOpening;
        // A recorder's own error text becomes its view's state.
        QTest::newRow("recorder fails with its own text")
            << QStringList{"cam0", "cam1"} << QStringList{} << QList<int>{0, 1}
            << QStringList{"This camera or display cannot be opened.", ""}
            << QStringList{"This camera or display cannot be opened.", "Ready · 720p",
                           "Not selected", "Not selected", "Not selected"}
            << failedOpening;
        QTest::newRow("every source missing")
            << QStringList{"cam8", "cam9"} << QStringList{} << QList<int>{} << QStringList{}
            << QStringList{disconnected, disconnected, "Not selected", "Not selected",
                           "Not selected"}
            << failedOpening;
    }

    void failedViews()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, mics);
        QFETCH(QList<int>, made);
        QFETCH(QStringList, recorderAnswers);
        QFETCH(QStringList, states);
        QFETCH(QString, message);

        TakeRig rig;
        rig.listSources();
        select(*rig.studio, ids, mics);
        // Records every snapshot of the states and every message, so intermediate values can be
        // checked afterwards.
        QStringList statesSeen;
        connect(rig.studio, &Studio::statesChanged, rig.studio,
                [&] { statesSeen << rig.studio->states().join(QLatin1Char('|')); });
        QStringList messages;
        connect(rig.studio, &Studio::messageChanged, rig.studio,
                [&] { messages << rig.studio->message(); });

        rig.studio->openPreviews();
        QTRY_COMPARE(rig.recorders.madeFor, made);
        // A view whose source is missing never shows "Opening…".
        for (int view = 0; view < ids.size(); ++view) {
            if (!made.contains(view)) {
                for (const auto &seen : std::as_const(statesSeen))
                    QVERIFY(seen.split(QLatin1Char('|')).at(view) != QStringLiteral("Opening…"));
            }
        }
        for (int i = 0; i < made.size(); ++i) {
            auto recorder = rig.rec(made.at(i));
            if (recorderAnswers.at(i) == QLatin1String("-")) {
                QCOMPARE(recorder->count("prepare"), 0);
                continue;
            }
            // The phase stays "opening" until every recorder that was made has answered.
            QCOMPARE(rig.studio->phaseName(), QStringLiteral("opening"));
            const QString answer = recorderAnswers.at(i);
            // An empty answer in the table means success.
            recorder->completePrepare(answer.isEmpty() ? std::nullopt
                                                       : std::optional<QString>(answer));
        }

        QTRY_COMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(rig.studio->message(), message);
        // The cameras are released on the way back to idle, and the ready message is never shown.
        QVERIFY(messages.contains(QStringLiteral("Releasing cameras…")));
        QVERIFY(!messages.contains(
            QStringLiteral("Previews ready. Record starts all selected sources.")));
        QCOMPARE(rig.studio->states(), states);
        QVERIFY(rig.studio->recorders().isEmpty());
        QVERIFY(rig.studio->previewRecorders().isEmpty());
        // No recorder that was made is still alive after the failure.
        for (int view : made) {
            QVERIFY(!rig.recorders.alive(view));
        }
    }

    void recorderClosedEvenWhenNeverPrepared()
    {
        TakeRig rig;
        rig.listSources();
        // In held mode, close() waits until the test calls completeClose().
        rig.recorders.configure = [](FakeRecorder &r) {
            r.closeMode = FakeRecorder::CloseMode::held;
        };
        select(*rig.studio, {"cam0"}, {"mic7"});
        rig.studio->openPreviews();
        rig.drainMainQueue();
        auto recorder = rig.rec(0);
        // The missing mic7 sends the studio straight to closing; the recorder got only close,
        // never prepare.
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("closing"));
        QCOMPARE(recorder->calls, QStringList{"close"});
        recorder->completeClose();
        QTRY_COMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        // The microphone message stays as the view's state after the recorder has closed.
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Microphone disconnected."));
    }

    void callbacksHoldTheStudioWeakly()
    {
        TakeRig rig;
        rig.listSources();
        select(*rig.studio, {"cam0"}, {});
        rig.studio->openPreviews();
        rig.drainMainQueue();
        // The test's own reference keeps the recorder alive after the studio is gone.
        std::shared_ptr<FakeRecorder> survivor = rig.rec(0);
        rig.owned.reset();
        rig.studio = nullptr;
        // Nothing to reach any more: these do nothing.
        survivor->completePrepare();
        survivor->fire(RecorderEvent::Kind::failed, QStringLiteral("Failed: gone"), true);
        survivor->diagnose(
            QStringLiteral("Preview host attached; existing capture connection retained."));
        // After those calls, nothing but survivor holds the recorder.
        QCOMPARE(survivor.use_count(), 1);
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestOpenPreviews)
#include "tst_open_previews.moc"
