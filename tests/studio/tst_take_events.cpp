// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/take_rig.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QString allSaved =
    QStringLiteral("All perspective files saved. You can record another take.");
const QString withWarnings = QStringLiteral(
    "Take ended with warnings. Check per-view messages and RecordingLog.txt in the take folder.");
const QString endedEarly = QStringLiteral("Recording ended before Stop. See RecordingLog.txt.");
const QString sourceError = QStringLiteral("Source error. See RecordingLog.txt.");
const QString captureEnded = QStringLiteral("Capture ended: No error reported by GStreamer.");

// One step of a take script: "stop", or "{slot}:{kind}:{text}" for a report
// with done = false, "{slot}!{kind}:{text}" for one with done = true. The
// logo burn-in of a view's file: "{slot}%{fraction}@{ms}" reports how far it
// is at ms on the burn-in's clock, "{slot}#" ends it with the logo in place,
// "{slot}#{reason}" with the original kept. "{slot}:logo" (before the take,
// see withLogos) gives the view a logo.
void play(TakeRig &rig, const QString &step)
{
    if (step == QLatin1String("stop")) {
        rig.studio->stop();
        return;
    }
    static const QRegularExpression logoStep(QStringLiteral("^(\\d)(?:%([0-9.]+)@(\\d+)|#(.*))$"));
    if (const QRegularExpressionMatch match = logoStep.match(step); match.hasMatch()) {
        const QString file = QFileInfo(rig.rec(match.captured(1).toInt())->recordPath).fileName();
        if (match.hasCaptured(2)) {
            rig.monotonicMs = match.captured(3).toLongLong();
            rig.logos->progress(file, match.captured(2).toDouble());
        } else {
            const QString reason = match.captured(4);
            rig.logos->complete(file, reason.isEmpty() ? std::nullopt : std::optional(reason));
        }
        return;
    }
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const qsizetype bang = step.indexOf(QLatin1Char('!'));
    const bool done = bang >= 0 && (colon < 0 || bang < colon);
    const qsizetype at = done ? bang : colon;
    const qsizetype textAt = step.indexOf(QLatin1Char(':'), at + 1);
    bool known = false;
    const int kind = QMetaEnum::fromType<RecorderEvent::Kind>().keyToValue(
        step.mid(at + 1, textAt - at - 1).toLatin1().constData(), &known);
    QVERIFY2(known, qPrintable(step));
    rig.rec(step.left(at).toInt())
        ->fire(RecorderEvent{RecorderEvent::Kind(kind), step.mid(textAt + 1), done});
}

// Gives each view named by a "{slot}:logo" step of script a logo; the other
// steps are left to play.
QStringList withLogos(TakeRig &rig, const QStringList &script)
{
    static const QRegularExpression logo(QStringLiteral("^(\\d):logo$"));
    QStringList rest;
    for (const QString &step : script) {
        if (const QRegularExpressionMatch match = logo.match(step); match.hasMatch()) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            rig.studio->setLogo(match.captured(1).toInt(),
                                LogoOverlay(image, QStringLiteral("brand.png"),
                                            LogoPosition::topRight, 0.18, true));
        } else {
            rest << step;
        }
    }
    return rest;
}

QStringList texts(const QSet<int> &set)
{
    QList<int> sorted(set.cbegin(), set.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (int i : sorted)
        out << QString::number(i);
    return out;
}

} // namespace

class TestTakeEvents : public QObject
{
    Q_OBJECT

private slots:
    // The per-take sets through a normal take with two views.
    void normalTakeSets_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<bool>("stopRequested");
        QTest::addColumn<QString>("phase");

        QTest::newRow("take start") << ""
                                    << "0,1"
                                    << "" << false << "starting";
        QTest::newRow("slot 0 recording") << "0:recording:Recording"
                                          << "0,1"
                                          << "" << false << "starting";
        QTest::newRow("both recording") << "1:recording:Recording"
                                        << "0,1"
                                        << "" << false << "recording";
        QTest::newRow("stop") << "stop"
                              << "0,1"
                              << "" << true << "stopping";
        QTest::newRow("slot 0 capture ended") << "0:captureEnded:" + captureEnded << "1"
                                              << "" << true << "stopping";
        QTest::newRow("slot 1 capture ended") << "1:captureEnded:" + captureEnded << ""
                                              << "" << true << "stopping";
        QTest::newRow("slot 0 saved") << "0!saved:Saved: Perspective 1.mov"
                                      << ""
                                      << "0" << true << "stopping";
        QTest::newRow("slot 1 saved") << "1!saved:Saved: Perspective 2.mov"
                                      << ""
                                      << "0,1" << true << "preview";
    }

    void normalTakeSets()
    {
        QFETCH(QString, step);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        rig.countdownToStart();
        // Replay every row up to and including this one.
        const QStringList steps{"0:recording:Recording",
                                "1:recording:Recording",
                                "stop",
                                "0:captureEnded:" + captureEnded,
                                "1:captureEnded:" + captureEnded,
                                "0!saved:Saved: Perspective 1.mov",
                                "1!saved:Saved: Perspective 2.mov"};
        const int upTo = int(steps.indexOf(step));
        for (int i = 0; i <= upTo; ++i)
            play(rig, steps.at(i));

        QFETCH(QString, active);
        QFETCH(QString, finished);
        QFETCH(bool, stopRequested);
        QFETCH(QString, phase);
        QCOMPARE(texts(rig.studio->activeCaptures()).join(','), active);
        QCOMPARE(texts(rig.studio->finished()).join(','), finished);
        QCOMPARE(rig.studio->stopRequested(), stopRequested);
        QCOMPARE(rig.studio->phaseName(), phase);
    }

    void takeScripts_data()
    {
        QTest::addColumn<int>("viewCount");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("states");        // of the take's views
        QTest::addColumn<QStringList>("interruptions"); // of the take's views
        QTest::addColumn<QStringList>("logTail");       // last lines of the log, without timestamps

        QTest::newRow("clean take")
            << 2
            << QStringList{"0:recording:Recording",
                           "1:recording:Recording",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "1:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov",
                           "1!saved:Saved: Perspective 2.mov"}
            << "preview" << allSaved << false
            << QStringList{"Saved: Perspective 1.mov", "Saved: Perspective 2.mov"}
            << QStringList{"", ""}
            << QStringList{"User pressed Stop recording.",
                           "Perspective 1: " + captureEnded,
                           "Perspective 2: " + captureEnded,
                           "Perspective 1: Saved: Perspective 1.mov",
                           "Perspective 2: Saved: Perspective 2.mov",
                           "All perspective files saved."};
        QTest::newRow("both recording")
            << 2 << QStringList{"0:recording:Recording", "1:recording:Recording"} << "recording"
            << "Recording separate perspective files." << false
            << QStringList{"Recording", "Recording"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Recording", "Perspective 2: Recording"};
        QTest::newRow("one recording, other still starting")
            << 2 << QStringList{"1:recording:Recording"} << "starting"
            << "Starting all sources…" << false << QStringList{"Starting…", "Recording"}
            << QStringList{"", ""} << QStringList{"Perspective 2: Recording"};
        QTest::newRow("camera unplugged without Stop")
            << 2
            << QStringList{"0:recording:Recording", "1:recording:Recording",
                           "1:captureEnded:Capture ended: device lost"}
            << "recording"
            << "Perspective 2 stopped unexpectedly. Other active views keep recording." << true
            << QStringList{"Recording", "Finalizing recording…"} << QStringList{"", endedEarly}
            << QStringList{"Perspective 2: Capture ended: device lost",
                           "UNEXPECTED END in Perspective 2. Other active views remain recording."};
        QTest::newRow("unplugged camera's file finishes; others continue")
            << 2
            << QStringList{"0:recording:Recording", "1:recording:Recording",
                           "1:captureEnded:Capture ended: device lost", "1!failed:Failed: gone"}
            << "recording"
            << "Perspective 2 stopped unexpectedly. Other active views keep recording." << true
            << QStringList{"Recording", "Failed: gone"} << QStringList{"", endedEarly}
            << QStringList{"Perspective 2: Failed: gone"};
        QTest::newRow("unexpected end, then Stop: warning summary")
            << 2
            << QStringList{"0:recording:Recording",
                           "1:recording:Recording",
                           "1:captureEnded:Capture ended: device lost",
                           "1!saved:Saved: Perspective 2.mov",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov"}
            << "preview" << withWarnings << true
            << QStringList{"Saved: Perspective 1.mov", "Saved: Perspective 2.mov"}
            << QStringList{"", endedEarly}
            << QStringList{"Perspective 1: Saved: Perspective 1.mov",
                           "Take ended with warnings/errors."};
        QTest::newRow("the only capture ends by itself")
            << 1 << QStringList{"0:recording:Recording", "0:captureEnded:Capture ended: disk full"}
            << "stopping"
            << "All sources have stopped. Finishing saved files…" << true
            << QStringList{"Finalizing recording…"} << QStringList{endedEarly}
            << QStringList{"Perspective 1: Capture ended: disk full",
                           "UNEXPECTED END in Perspective 1. Other active views remain recording."};
        QTest::newRow("the only capture ends by itself, then its file")
            << 1
            << QStringList{"0:recording:Recording", "0:captureEnded:Capture ended: disk full",
                           "0!saved:Saved: Perspective 1.mov"}
            << "preview" << withWarnings << true << QStringList{"Saved: Perspective 1.mov"}
            << QStringList{endedEarly} << QStringList{"Take ended with warnings/errors."};
        QTest::newRow("camera error while writing keeps the slot capturing")
            << 2
            << QStringList{"0:recording:Recording", "1:recording:Recording",
                           "0:sourceError:Camera error: Session failed"}
            << "recording"
            << "Source error in Perspective 1. Other active views keep recording." << true
            << QStringList{"Camera error: Session failed", "Recording"}
            << QStringList{sourceError, ""}
            << QStringList{"Perspective 1: Camera error: Session failed"};
        QTest::newRow("camera error with done ends the slot's file")
            << 2
            << QStringList{"0:recording:Recording", "1:recording:Recording",
                           "0!sourceError:Camera error: Camera session failed."}
            << "recording"
            << "Source error in Perspective 1. Other active views keep recording." << true
            << QStringList{"Camera error: Camera session failed.", "Recording"}
            << QStringList{sourceError, ""}
            << QStringList{"Perspective 1: Camera error: Camera session failed."};
        QTest::newRow("adding logo while another slot captures")
            << 2
            << QStringList{"0:logo", "0:recording:Recording", "1:recording:Recording",
                           "0:captureEnded:Capture ended: x", "0!saved:Saved: Perspective 1.mov"}
            << "recording"
            << "Perspective 1 stopped unexpectedly. Other active views keep recording." << true
            << QStringList{"Adding logo…", "Recording"} << QStringList{endedEarly, ""}
            << QStringList{"UNEXPECTED END in Perspective 1. Other active views remain recording.",
                           "Perspective 1: Adding logo…"};
        QTest::newRow("adding logo after every capture ended")
            << 2
            << QStringList{"0:logo",
                           "0:recording:Recording",
                           "1:recording:Recording",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "1:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov"}
            << "stopping"
            << "Adding logos. Keep the app open until files finish." << false
            << QStringList{"Adding logo…", "Finalizing recording…"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Adding logo…"};
        QTest::newRow("logo burned in")
            << 1
            << QStringList{"0:logo",
                           "0:recording:Recording",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov",
                           "0#"}
            << "preview" << allSaved << false << QStringList{"Saved: Perspective 1.mov · with logo"}
            << QStringList{""}
            << QStringList{"Perspective 1: Adding logo…",
                           "Perspective 1: Saved: Perspective 1.mov · with logo",
                           "All perspective files saved."};
        const QStringList bothAddingLogos{"0:logo",
                                          "1:logo",
                                          "0:recording:Recording",
                                          "1:recording:Recording",
                                          "stop",
                                          "0:captureEnded:" + captureEnded,
                                          "1:captureEnded:" + captureEnded,
                                          "0!saved:Saved: Perspective 1.mov",
                                          "1!saved:Saved: Perspective 2.mov"};
        QTest::newRow("logo progress: the card shows it, the log does not")
            << 2 << bothAddingLogos + QStringList{"0%0@0", "0%0.4@8000"} << "stopping"
            << "Adding logos. Keep the app open until files finish." << false
            << QStringList{"Adding logo… 40% · 12 s left", "Adding logo…"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Adding logo…", "Perspective 2: Adding logo…"};
        QTest::newRow("logo progress: the status line waits for the longest export")
            << 2 << bothAddingLogos + QStringList{"0%0@0", "1%0@0", "1%0.2@7500", "0%0.4@8000"}
            << "stopping"
            << "Adding logos. Keep the app open until files finish. About 30 s until every file "
               "is saved."
            << false << QStringList{"Adding logo… 40% · 12 s left", "Adding logo… 20% · 30 s left"}
            << QStringList{"", ""}
            << QStringList{"Perspective 1: Adding logo…", "Perspective 2: Adding logo…"};
        QTest::newRow("logo progress: a saved file no longer counts")
            << 2 << bothAddingLogos + QStringList{"0%0@0",      "1%0@0", "1%0.2@7500",
                                                  "0%0.4@8000", "1#",    "0%0.7@11500"}
            << "stopping"
            << "Adding logos. Keep the app open until files finish. About 5 s until every file "
               "is saved."
            << false
            << QStringList{"Adding logo… 70% · 5 s left", "Saved: Perspective 2.mov · with logo"}
            << QStringList{"", ""}
            << QStringList{"Perspective 1: Adding logo…", "Perspective 2: Adding logo…",
                           "Perspective 2: Saved: Perspective 2.mov · with logo"};
        QTest::newRow("logo export failed counts as failed")
            << 1
            << QStringList{"0:logo",
                           "0:recording:Recording",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov",
                           "0#no space."}
            << "preview" << withWarnings << true
            << QStringList{"Logo export failed: no space. Original kept."} << QStringList{""}
            << QStringList{"Take ended with warnings/errors."};
        QTest::newRow("4K size warning is not a saved file")
            << 1
            << QStringList{"0:recording:Recording", "stop", "0:captureEnded:" + captureEnded,
                           "0!unexpectedSize:Saved at 1920 × 1080 instead of 4K. File preserved; "
                           "choose another "
                           "supported "
                           "resolution."}
            << "preview" << withWarnings << true
            << QStringList{"Saved at 1920 × 1080 instead of 4K. File preserved; choose another "
                           "supported resolution."}
            << QStringList{""} << QStringList{"Take ended with warnings/errors."};
        QTest::newRow("a slot fails before recording; the rest record")
            << 2 << QStringList{"0!failed:Failed: could not start", "1:recording:Recording"}
            << "recording"
            << "Some sources ended early. Remaining views are recording; see RecordingLog.txt."
            << true << QStringList{"Failed: could not start", "Recording"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Failed: could not start", "Perspective 2: Recording"};
        QTest::newRow("every slot fails to start")
            << 2 << QStringList{"0!failed:Failed: a", "1!failed:Failed: b"} << "preview"
            << withWarnings << true << QStringList{"Failed: a", "Failed: b"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Failed: a", "Perspective 2: Failed: b",
                           "Take ended with warnings/errors."};
        QTest::newRow("captures ended, files pending")
            << 2
            << QStringList{"0:recording:Recording", "1:recording:Recording", "stop",
                           "0:captureEnded:" + captureEnded, "1:captureEnded:" + captureEnded}
            << "stopping"
            << "All sources have stopped. Finishing saved files…" << false
            << QStringList{"Finalizing recording…", "Finalizing recording…"} << QStringList{"", ""}
            << QStringList{"Perspective 2: " + captureEnded};
        QTest::newRow("no capture left, one file pending")
            << 2
            << QStringList{"0:recording:Recording",
                           "1:recording:Recording",
                           "stop",
                           "0:captureEnded:" + captureEnded,
                           "1:captureEnded:" + captureEnded,
                           "0!saved:Saved: Perspective 1.mov"}
            << "stopping"
            << "Finishing saved files. Keep the app open…" << false
            << QStringList{"Saved: Perspective 1.mov", "Finalizing recording…"}
            << QStringList{"", ""} << QStringList{"Perspective 1: Saved: Perspective 1.mov"};
        QTest::newRow("other text without done only shows")
            << 1 << QStringList{"0:recording:Recording", "0:unexpectedSize:Something else"}
            << "recording"
            << "Recording separate perspective files." << false << QStringList{"Something else"}
            << QStringList{""} << QStringList{"Perspective 1: Something else"};
        QTest::newRow("stop while starting")
            << 2 << QStringList{"0:recording:Recording", "stop"} << "stopping"
            << "Finishing files. Keep the app open…" << false
            << QStringList{"Recording", "Starting…"} << QStringList{"", ""}
            << QStringList{"Perspective 1: Recording", "User pressed Stop recording."};
        QTest::newRow("late starter after Stop never makes the take recording")
            << 2 << QStringList{"0:recording:Recording", "stop", "1:recording:Recording"}
            << "stopping"
            << "Finishing files. Keep the app open…" << false
            << QStringList{"Recording", "Recording"} << QStringList{"", ""}
            << QStringList{"User pressed Stop recording.", "Perspective 2: Recording"};
    }

    void takeScripts()
    {
        QFETCH(int, viewCount);
        QFETCH(QStringList, script);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        QFETCH(bool, failed);
        QFETCH(QStringList, states);
        QFETCH(QStringList, interruptions);
        QFETCH(QStringList, logTail);

        TakeRig rig;
        rig.listSources();
        const QStringList steps = withLogos(rig, script);
        rig.openWith(QStringList{"cam0", "cam1", "cam2", "cam3"}.mid(0, viewCount));
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
        for (const auto &step : steps)
            play(rig, step);

        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), message);
        QCOMPARE(rig.studio->failed(), failed);
        QCOMPARE(rig.studio->states().mid(0, viewCount), states);
        QCOMPARE(rig.studio->interruptions().mid(0, viewCount), interruptions);
        QCOMPARE(rig.studio->interruptions().mid(viewCount), QStringList(5 - viewCount, QString()));
        const QStringList log = rig.logTexts();
        QCOMPARE(log.mid(log.size() - logTail.size()), logTail);
        QCOMPARE(rig.studio->started().has_value(), phase != QLatin1String("preview"));
    }

    void stopAsksEveryRecorder()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1", "cam2"});
        rig.countdownToStart();
        play(rig, "0:recording:Recording");
        play(rig, "1:recording:Recording");
        play(rig, "2!failed:Failed: x"); // not capturing any more, still asked
        rig.studio->stop();
        for (int view = 0; view < 3; ++view)
            QCOMPARE(rig.rec(view)->count("stop"), 1);
        // The late starter is stopped again when its "Recording" arrives.
        play(rig, "1:recording:Recording");
        QCOMPARE(rig.rec(1)->count("stop"), 2);
        QCOMPARE(rig.rec(0)->count("stop"), 1);
    }

    void stopOnlyWhileStartingOrRecording_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char *phase : {"idle", "opening", "preview", "countdown", "stopping", "closing"})
            QTest::newRow(phase) << phase;
    }

    void stopOnlyWhileStartingOrRecording()
    {
        QFETCH(QString, phase);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        const int lines = int(rig.logLines().size());
        rig.peer().setPhase(phase);
        rig.peer().setMessage(QStringLiteral("before"));
        rig.studio->stop();
        QCOMPARE(rig.studio->phaseName(), phase);
        QCOMPARE(rig.studio->message(), QStringLiteral("before"));
        QVERIFY(!rig.studio->stopRequested());
        QCOMPARE(rig.rec(0)->count("stop"), 0);
        QCOMPARE(rig.logLines().size(), lines);
    }

    // Reports outside a running take, by phase.
    void reportsOutsideATake_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("state");    // view 0's text afterwards
        QTest::addColumn<QString>("endPhase"); // after the main queue ran
        QTest::addColumn<QString>("message");

        const QString kept = QStringLiteral("before");
        QTest::newRow("closing: ignored") << "closing" << int(RecorderEvent::Kind::failed)
                                          << "Failed: x" << true << "Ready · 720p"
                                          << "closing" << kept;
        QTest::newRow("closing: Saved ignored") << "closing" << int(RecorderEvent::Kind::saved)
                                                << "Saved: a.mov" << true << "Ready · 720p"
                                                << "closing" << kept;
        QTest::newRow("countdown: progress only shows")
            << "countdown" << int(RecorderEvent::Kind::sourceError) << "Camera error: hiccup"
            << false << "Camera error: hiccup"
            << "countdown" << kept;
        QTest::newRow("countdown: failure cancels and releases")
            << "countdown" << int(RecorderEvent::Kind::sourceError)
            << "Camera error: Camera session failed." << true
            << "Camera error: Camera session failed."
            << "idle"
            << "Countdown canceled because a source failed: Camera error: Camera session failed.";
        QTest::newRow("preview: progress only shows")
            << "preview" << int(RecorderEvent::Kind::unexpectedSize) << "Something" << false
            << "Something"
            << "preview" << kept;
        QTest::newRow("preview: failure releases")
            << "preview" << int(RecorderEvent::Kind::sourceError)
            << "Camera error: Camera session failed." << true
            << "Camera error: Camera session failed."
            << "idle"
            << "Camera connection failed: Camera error: Camera session failed.";
        QTest::newRow("preview: a late Saved does not release")
            << "preview" << int(RecorderEvent::Kind::saved) << "Saved: a.mov" << true
            << "Saved: a.mov"
            << "preview" << kept;
        QTest::newRow("opening: only the slot text")
            << "opening" << int(RecorderEvent::Kind::sourceError)
            << "Camera error: Camera session failed." << true
            << "Camera error: Camera session failed."
            << "opening" << kept;
        QTest::newRow("idle: only the slot text")
            << "idle" << int(RecorderEvent::Kind::failed) << "Failed: x" << true << "Failed: x"
            << "idle" << kept;
    }

    void reportsOutsideATake()
    {
        QFETCH(QString, phase);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, done);
        QFETCH(QString, state);
        QFETCH(QString, endPhase);
        QFETCH(QString, message);

        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0", "cam1"});
        rig.recorders.at(1)->closeMode = FakeRecorder::CloseMode::immediate;
        if (phase == QLatin1String("countdown"))
            rig.studio->record();
        else
            rig.peer().setPhase(phase);
        rig.peer().setMessage(QStringLiteral("before"));
        QStringList messages;
        connect(rig.studio, &Studio::messageChanged, rig.studio,
                [&] { messages << rig.studio->message(); });

        rig.rec(0)->fire(RecorderEvent::Kind(kind), text, done);
        rig.drainMainQueue();

        QCOMPARE(rig.studio->states().at(0), state);
        QCOMPARE(rig.studio->states().at(1),
                 QStringLiteral("Ready · 720p")); // never reset by these releases
        QCOMPARE(rig.studio->phaseName(), endPhase);
        QCOMPARE(rig.studio->message(), message);
        if (endPhase == QLatin1String("idle") && phase != QLatin1String("idle")) {
            QVERIFY(rig.studio->recorders().isEmpty());
            QCOMPARE(messages.contains(QStringLiteral("Countdown canceled. Ready when you are.")),
                     phase == QLatin1String("countdown"));
            QVERIFY(messages.contains(QStringLiteral("Releasing cameras…")));
            QVERIFY(!rig.studio->countdownTimerRunning());
        }
        QVERIFY(!rig.studio->recordingLogURL()); // no take, no log
    }

    void reportsWhileClosingChangeNothingInATake()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        play(rig, "0:recording:Recording");
        const int lines = int(rig.logLines().size());
        rig.peer().setPhase(QStringLiteral("closing"));
        play(rig, "0:captureEnded:" + captureEnded);
        play(rig, "0!saved:Saved: Perspective 1.mov");
        QCOMPARE(rig.logLines().size(), lines);
        QCOMPARE(rig.studio->activeCaptures(), QSet<int>{0});
        QVERIFY(rig.studio->finished().isEmpty());
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Recording"));
    }

    void takeEndsAndAnotherCanStart()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        for (const char *step :
             {"0:recording:Recording", "0:captureEnded:Capture ended: x", "0!failed:Failed: y"})
            play(rig, QString::fromUtf8(step));
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->interruptions().at(0), endedEarly);
        const auto firstTake = rig.studio->lastTake();

        // Warnings stay until the next take starts, which resets them.
        rig.clock = rig.clock.addSecs(60);
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));
        QCOMPARE(rig.studio->interruptions(), QStringList(5, QString()));
        QVERIFY(rig.studio->lastTake() != firstTake);
        QVERIFY(!rig.studio->failed());
    }

    // What a report means comes from its kind; its text is only shown and logged.
    void theKindDecidesNotTheText_data()
    {
        using Kind = RecorderEvent::Kind;
        QTest::addColumn<int>("startKind");
        QTest::addColumn<int>("endKind");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("status");
        QTest::newRow("a file not at 4K, worded like a save")
            << int(Kind::recording) << int(Kind::unexpectedSize) << true << int(Studio::ViewFailed);
        QTest::newRow("a save, whatever it says")
            << int(Kind::recording) << int(Kind::saved) << false << int(Studio::ViewSaved);
        QTest::newRow("not recording until the kind says so")
            << int(Kind::unexpectedSize) << int(Kind::saved) << false << int(Studio::ViewSaved);
    }
    void theKindDecidesNotTheText()
    {
        using Kind = RecorderEvent::Kind;
        QFETCH(int, startKind);
        QFETCH(int, endKind);
        QFETCH(bool, failed);
        QFETCH(int, status);
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        rig.rec(0)->fire(Kind(startKind), QStringLiteral("Recording"));
        QCOMPARE(rig.studio->phaseName(), Kind(startKind) == Kind::recording
                                              ? QStringLiteral("recording")
                                              : QStringLiteral("starting"));
        rig.studio->stop();
        rig.rec(0)->fire(Kind::captureEnded, QStringLiteral("Saved: file.mov"));
        QCOMPARE(rig.studio->viewStatuses().at(0), Studio::ViewFinalizing);
        QVERIFY(!rig.studio->failed());
        rig.rec(0)->fire(Kind(endKind), QStringLiteral("Saved: file.mov"), true);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->failed(), failed);
        QCOMPARE(int(rig.studio->viewStatuses().at(0)), status);
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Saved: file.mov"));
    }
};

QTEST_GUILESS_MAIN(TestTakeEvents)
#include "tst_take_events.moc"
