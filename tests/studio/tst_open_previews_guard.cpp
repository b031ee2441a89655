// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

// Opening previews acts only in "idle": reached from a shortcut in any other
// phase it changes nothing.
class TestOpenPreviewsGuard : public QObject
{
    Q_OBJECT

private slots:
    void onlyFromIdle_data()
    {
        QTest::addColumn<QString>("phase");
        // One row per listed phase, with idle left out, so the guard is exercised from every phase
        // this list names and each row is reported under its phase name.
        for (const char *phase :
             {"opening", "preview", "countdown", "starting", "recording", "stopping", "closing"})
            QTest::newRow(phase) << phase;
    }

    void onlyFromIdle()
    {
        QFETCH(QString, phase);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        QCOMPARE(rig.recorders.madeFor.size(), 2);
        // The phase is forced only after two recorders exist, so a wrongful reopen would show up
        // as a third entry in madeFor or as a close on the first recorder.
        rig.peer().setPhase(phase);
        const QString message = rig.studio->message();
        const QStringList states = rig.studio->states();
        // These snapshots are taken after the phase is forced, so the comparisons below see only
        // what openPreviews itself changes.
        const auto recorders = rig.studio->recorders();

        rig.studio->openPreviews();
        // Work that openPreviews might post to the main queue runs here, before the checks, so a
        // deferred change is not missed.
        TakeRig::drainMainQueue();

        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.studio->states(), states);
        QCOMPARE(rig.studio->recorders(), recorders);
        QCOMPARE(rig.recorders.madeFor.size(), 2);
        QCOMPARE(rig.rec(0)->count("close"), 0);
    }
};

QTEST_GUILESS_MAIN(TestOpenPreviewsGuard)
#include "tst_open_previews_guard.moc"
