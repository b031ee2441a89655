// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's offer to finish the takes cut short: one alert listing them,
// "Finish" or "Later"; a file that cannot be finished is named afterwards.
#include "app/app_delegate.h"
#include "studio/interrupted_takes.h"
#include "support/interrupted_take_fixture.h"
#include "support/take_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;
using namespace take_fixture;

namespace {

struct Window
{
    TakeRig rig;
    std::unique_ptr<AppDelegate> delegate;

    Window()
    {
        delegate = std::make_unique<AppDelegate>(rig.services());
        delegate->applicationDidFinishLaunching();
        rig.adopt(delegate->studio());
    }
};

} // namespace

class TestInterruptedTakesAlert : public QObject
{
    Q_OBJECT

private slots:
    void noAlertWithoutTakesCutShort()
    {
        Window window;
        // Its log says all perspective files were saved, so this take does not count as cut short
        // and no alert is raised.
        makeTake(window.rig.dir.path(), "ended", "All perspective files saved.", regularMovie);
        window.delegate->offerToFinishInterruptedTakes();
        QVERIFY(window.rig.dialogs.alerts.isEmpty());
    }

    void laterLeavesThemAsTheyAre()
    {
        Window window;
        const QString folder =
            makeTake(window.rig.dir.path(), "Orvendel_one", "Host: Recording", fragmentedMovie);
        makeTake(window.rig.dir.path(), "Orvendel_two", "Host: Recording", cutOffMovie);
        // The queued answer picks the alert's second button, which is "Later".
        window.rig.dialogs.alertAnswers = {Dialogs::secondButton};
        window.delegate->offerToFinishInterruptedTakes();

        // Both takes share a single alert, one line per take in the informative text with a
        // newline between them. The count in the message is "2 takes", while a single take reads
        // "A take" instead.
        QCOMPARE(window.rig.dialogs.alerts.size(), 1);
        const auto &alert = window.rig.dialogs.alerts.constFirst();
        QCOMPARE(alert.messageText, QStringLiteral("2 takes were cut short."));
        QVERIFY(alert.informativeText.startsWith("Orvendel_one (cut short at "));
        QVERIFY(alert.informativeText.contains("\nOrvendel_two (cut short at "));
        QCOMPARE(alert.buttons, (QStringList{"Finish", "Later"}));
        // Choosing "Later" starts no recovery, so the movie keeps its fragmented bytes and the log
        // gains no interruption note.
        QVERIFY(!window.delegate->takeRecovery());
        QCOMPARE(read(folder + "/Host.mov"), fragmentedMovie);
        QVERIFY(!QString::fromUtf8(read(folder + "/RecordingLog.txt")).contains("interrupted"));
    }

    void finishNamesWhatCouldNotBeFinished()
    {
        Window window;
        const QString folder =
            makeTake(window.rig.dir.path(), "Orvendel_one", "Host: Recording", cutOffMovie);
        window.delegate->offerToFinishInterruptedTakes(); // "Finish", the first button
        QCOMPARE(window.rig.dialogs.alerts.size(), 1);
        QCOMPARE(window.rig.dialogs.alerts.constFirst().messageText,
                 QStringLiteral("A take was cut short."));
        TakeRecovery *recovery = window.delegate->takeRecovery();
        // After "Finish" the recovery keeps running after offerToFinishInterruptedTakes returns,
        // so the test polls for its result rather than checking at once.
        QVERIFY(recovery && recovery->running());
        // Quitting waits for it.
        QCOMPARE(window.delegate->applicationShouldTerminate(),
                 AppDelegate::TerminateReply::cancel);
        // This waits up to ten seconds for a third alert. The one at index 2 reports the outcome.
        QTRY_COMPARE_WITH_TIMEOUT(window.rig.dialogs.alerts.size(), 3, 10000);
        const auto &outcome = window.rig.dialogs.alerts.at(2);
        QCOMPARE(outcome.messageText, QStringLiteral("Some files could not be finished."));
        QVERIFY2(
            outcome.informativeText.startsWith("Orvendel_one/Host.mov: The recording stopped "),
            qPrintable(outcome.informativeText));
        // A cut-off movie cannot be finished, so the file is left byte for byte as it was, yet the
        // take's log still records the interruption.
        QCOMPARE(read(folder + "/Host.mov"), cutOffMovie);
        QVERIFY(QString::fromUtf8(read(folder + "/RecordingLog.txt"))
                    .contains(" Take was interrupted at "));
    }
};

QTEST_MAIN(TestInterruptedTakesAlert)
#include "tst_interrupted_takes_alert.moc"
