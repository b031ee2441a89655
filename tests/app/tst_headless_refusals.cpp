// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// `orvendel record` that cannot start: the reason (a refused permission, a
// setup that does not pass) is shown once, on stderr, and the run exits 2.
#include "app/command_line.h"
#include "app/headless_recording.h"
#include "support/scene_fixture.h"
#include "support/take_rig.h"

#include <QTest>
#include <QTextStream>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// One display ID is used for the screen list, the main display and the scene's "screen:%1" source.
const quint32 displayID = 69733378;

// Captured stdout, captured stderr and the exit status, which stays empty if finished is never
// emitted.
struct Run
{
    QString out;
    QString err;
    std::optional<int> status;
};

// The permission the fake platform denies; nothing denies none of them.
enum class Refused { nothing, camera, microphone, screen };

// Records Host (cam0 with mic0) and, with a screen, the display from a scene
// file (or nothing at all), with the permission of refused denied.
Run record(Refused refused, ScreenAccessRefusal screenRefusal, bool withScreen,
           bool noSource = false)
{
    Run run;
    TakeRig rig;
    rig.platform.videoDevices = {fakeDevice(QStringLiteral("cam0"), QStringLiteral("Camera A"))};
    rig.platform.audioDevices = {fakeDevice(QStringLiteral("mic0"), QStringLiteral("Mic A"))};
    rig.platform.screenList = {PlatformScreen{displayID, QStringLiteral("Built-in")}};
    rig.platform.mainDisplay = displayID;
    // Each permission is granted unless it is the one named by refused.
    rig.platform.cameraGranted = refused != Refused::camera;
    rig.platform.microphoneGranted = refused != Refused::microphone;
    rig.platform.screenCaptureAllowed = refused != Refused::screen;
    rig.platform.screenRequest = false;
    rig.platform.screenRefusal = screenRefusal;
    CommandLine line;
    line.mode = CommandLine::Mode::record;
    // With noSource and no screen, every slot is empty, so the setup check fails before any
    // permission matters.
    line.scenePath = writeSceneFile(
        rig.dir.filePath(QStringLiteral("Scene.json")), rig.dir.path(),
        {noSource ? scenePerspective("", "", "") : scenePerspective("Host", "cam0", "mic0"),
         scenePerspective("Screen",
                          withScreen ? QStringLiteral("screen:%1").arg(displayID) : QString(), ""),
         scenePerspective("", "", ""), scenePerspective("", "", ""), scenePerspective("", "", "")});
    line.seconds = 2;
    QTextStream out(&run.out), err(&run.err);
    HeadlessRecording headless(rig.studio, line, out, err);
    QObject::connect(&headless, &HeadlessRecording::finished,
                     [&run](int status) { run.status = status; });
    headless.start();
    // The clock is never advanced, so the refusal has to come out of queued main-thread work
    // alone.
    for (int i = 0; i < 5; ++i)
        TakeRig::drainMainQueue();
    // Flushing moves buffered text into run.out and run.err before run is returned.
    out.flush();
    err.flush();
    return run;
}

} // namespace

class TestHeadlessRefusals : public QObject
{
    Q_OBJECT

private slots:
    void reasonShownOnce_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("screenRefusal");
        QTest::addColumn<bool>("withScreen");
        QTest::addColumn<bool>("noSource");
        QTest::addColumn<QString>("reason");
        // Rows that do not refuse the screen still need a value for this column, so they pass
        // declined.
        const int declined = int(ScreenAccessRefusal::declined);
        QTest::newRow("camera refused") << int(Refused::camera) << declined << false << false
                                        << "The system refused Orvendel access to the cameras.";
        QTest::newRow("microphone refused")
            << int(Refused::microphone) << declined << false << false
            << "The sound server refused Orvendel access to the microphone.";
        QTest::newRow("screen declined")
            << int(Refused::screen) << declined << true << false
            << "Screen sharing was declined in the desktop's sharing dialog.";
        QTest::newRow("portal failed")
            << int(Refused::screen) << int(ScreenAccessRefusal::failed) << true << false
            << "The desktop's screen sharing service failed and shared no screen.";
        // The reason is matched with contains, so the start of a sentence is enough.
        QTest::newRow("no portal")
            << int(Refused::screen) << int(ScreenAccessRefusal::noPortal) << true << false
            << "This Wayland desktop offers no screen sharing service";
        QTest::newRow("setup does not pass") << int(Refused::nothing) << declined << false << true
                                             << "Select at least one camera or screen.";
    }

    void reasonShownOnce()
    {
        QFETCH(int, refused);
        QFETCH(int, screenRefusal);
        QFETCH(bool, withScreen);
        QFETCH(bool, noSource);
        QFETCH(QString, reason);
        const Run run =
            record(Refused(refused), ScreenAccessRefusal(screenRefusal), withScreen, noSource);
        // Every refusal row must end with couldNotStart, and none may time out without a status.
        QCOMPARE(run.status, std::optional(int(HeadlessRecording::couldNotStart)));
        QVERIFY2(run.err.contains(reason), qPrintable(run.out + run.err));
        // Counted across stdout and stderr together, the reason must appear exactly once.
        QVERIFY2((run.out + run.err).count(reason) == 1,
                 qPrintable(run.out + "--- stderr:\n" + run.err));
        // What came before the refusal is still shown.
        QVERIFY2(run.out.contains(QStringLiteral("Loaded scene: Scene.")), qPrintable(run.out));
        // None of the messages may include these settings phrases.
        for (const QString &macOnly :
             {QStringLiteral("Privacy & Security"), QStringLiteral("Screen & System Audio"),
              QStringLiteral("quit and reopen")})
            QVERIFY2(!(run.out + run.err).contains(macOnly), qPrintable(run.out + run.err));
    }
};

QTEST_MAIN(TestHeadlessRefusals)
#include "tst_headless_refusals.moc"
