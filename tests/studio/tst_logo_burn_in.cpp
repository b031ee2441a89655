// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The studio burns the take's logos in: which files get one, following the
// recording while it is written when the take leaves room, the burn-in's
// outcome as the file's last report, and a release while it runs.
#include "studio/interrupted_takes.h"
#include "studio/recording_log.h"
#include "support/take_rig.h"

#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

Q_DECLARE_METATYPE(std::optional<CapacityMeasurement>)

namespace {

using Kind = RecorderEvent::Kind;

const QString file = QStringLiteral("Perspective 1.mov");
const QString captureEnded = QStringLiteral("Capture ended: No error reported by GStreamer.");

QImage logoImage()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

LogoOverlay activeLogo()
{
    return LogoOverlay(logoImage(), QStringLiteral("brand.png"), LogoPosition::topRight, 0.18,
                       true);
}

FileSummary cleanFile()
{
    return FileSummary{450, 450, 0, 0, 33, QStringLiteral("14:03:27:11")};
}

// Two cores with other programs taking nearly all of them: one 1080p view
// does not fit, and leaves no room for a logo while recording.
CapacityMeasurement busyComputer()
{
    EncoderThroughputTable table;
    table.encoder = QStringLiteral("x264enc");
    table.cores = 2;
    table.cells = {{{1920, 1080}, QStringLiteral("veryfast"), 0.036, 0},
                   {{1920, 1080}, QStringLiteral("ultrafast"), 0.011, 0}};
    return {table, 0.95};
}

// View 0 with logo (and the capacity measured, when given) records; the
// take is started.
void startTake(TakeRig &rig, const LogoOverlay &logo,
               std::optional<CapacityMeasurement> capacity = std::nullopt)
{
    StudioServices services = rig.services();
    services.runInBackground = [](std::function<void()> work) {
        work();
    };
    rig.owned = std::make_unique<Studio>(services);
    rig.adopt(rig.owned.get());
    rig.platform.capacity = std::move(capacity);
    rig.listSources();
    rig.studio->setLogo(0, logo);
    rig.studio->setResolution(0, QStringLiteral("1080p"));
    rig.openWith({QStringLiteral("cam0")});
    TakeRig::drainMainQueue(); // the capacity estimate's answer
    rig.countdownToStart();
}

// The recording of view 0 runs and is stopped; its capture ends.
void recordAndStop(TakeRig &rig)
{
    rig.rec(0)->fire(Kind::recording, QStringLiteral("Recording"));
    rig.studio->stop();
    rig.rec(0)->fire(Kind::captureEnded, captureEnded);
}

} // namespace

class TestLogoBurnIn : public QObject
{
    Q_OBJECT

private slots:
    // Only an active logo is burned in. Its picture is kept with the take
    // for recovery; the burn-in gets the view's file and logo once the file
    // is saved, and its outcome, with the file's summary, is the file's
    // last report.
    void onlyAnActiveLogoIsBurnedIn_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("burned");
        QTest::newRow("active") << true << true << true;
        QTest::newRow("enabled without image") << true << false << false;
        QTest::newRow("image but disabled") << false << true << false;
    }
    void onlyAnActiveLogoIsBurnedIn()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, image);
        QFETCH(bool, burned);
        const LogoOverlay logo(image ? std::optional<QImage>(logoImage()) : std::nullopt,
                               QStringLiteral("brand.png"), LogoPosition::topRight, 0.18, enabled);
        TakeRig rig;
        startTake(rig, logo);
        QCOMPARE(QFileInfo::exists(takeLogoPath(*rig.studio->lastTake(), file)), burned);
        recordAndStop(rig);
        rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"), cleanFile());
        const QString summaryLine =
            QStringLiteral("Perspective 1: ") + fileSummaryLogText(cleanFile());
        if (!burned) {
            QCOMPARE(rig.logos->calls, QStringList());
            QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
            QCOMPARE(rig.studio->states().at(0), QStringLiteral("Saved: Perspective 1.mov"));
            QCOMPARE(rig.logTexts().mid(rig.logTexts().size() - 3),
                     (QStringList{"Perspective 1: Saved: Perspective 1.mov", summaryLine,
                                  "All perspective files saved."}));
            return;
        }
        QCOMPARE(rig.logos->calls, QStringList{"apply " + file});
        QVERIFY(rig.logos->logo(file) == logo);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("stopping"));
        QCOMPARE(rig.studio->states().at(0), QStringLiteral("Adding logo…"));
        QCOMPARE(rig.studio->viewStatuses().at(0), Studio::ViewAddingLogo);
        QCOMPARE(rig.studio->message(),
                 QStringLiteral("Adding logos. Keep the app open until files finish."));
        QVERIFY(rig.studio->finished().isEmpty());
        QVERIFY(rig.studio->fileSummaries().isEmpty());

        rig.logos->complete(file);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->states().at(0),
                 QStringLiteral("Saved: Perspective 1.mov · with logo"));
        QCOMPARE(rig.studio->viewStatuses().at(0), Studio::ViewSaved);
        QCOMPARE(rig.studio->fileSummaries().value(0), cleanFile());
        QVERIFY(!rig.studio->failed());
        QCOMPARE(rig.logTexts().mid(rig.logTexts().size() - 5),
                 (QStringList{"Perspective 1: " + captureEnded, "Perspective 1: Adding logo…",
                              "Perspective 1: Saved: Perspective 1.mov · with logo", summaryLine,
                              "All perspective files saved."}));
    }

    // The logo follows the recording from its start when the take leaves
    // room, and the follow is finished once the file is saved; without
    // room the whole file is burned in after the end. A file that is not
    // saved gets no logo: its follow stops.
    void followWhileRecording_data()
    {
        QTest::addColumn<std::optional<CapacityMeasurement>>("capacity");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("state");
        const QString saved = QStringLiteral("Saved: Perspective 1.mov");
        QTest::newRow("room: followed, then finished")
            << std::optional<CapacityMeasurement>() << int(Kind::saved)
            << QStringList{"follow " + file, "finish " + file} << "Adding logo…";
        QTest::newRow("no room: burned in after the end")
            << std::optional(busyComputer()) << int(Kind::saved) << QStringList{"apply " + file}
            << "Adding logo…";
        QTest::newRow("a failed file: the follow stops")
            << std::optional<CapacityMeasurement>() << int(Kind::failed)
            << QStringList{"follow " + file, "abandon " + file} << "Failed: disk full";
        QTest::newRow("a file not at 4K: the follow stops")
            << std::optional<CapacityMeasurement>() << int(Kind::unexpectedSize)
            << QStringList{"follow " + file, "abandon " + file} << "Saved at 1920 × 1080";
    }
    void followWhileRecording()
    {
        QFETCH(std::optional<CapacityMeasurement>, capacity);
        QFETCH(int, end);
        QFETCH(QStringList, calls);
        QFETCH(QString, state);
        TakeRig rig;
        rig.logos->canFollow = true;
        startTake(rig, activeLogo(), capacity);
        QVERIFY(rig.logos->calls.isEmpty());
        rig.rec(0)->fire(Kind::recording, QStringLiteral("Recording"));
        QCOMPARE(rig.logos->calls, calls.mid(0, capacity ? 0 : 1));
        rig.studio->stop();
        rig.rec(0)->fire(Kind::captureEnded, captureEnded);
        const QString endText =
            Kind(end) == Kind::saved ? QStringLiteral("Saved: Perspective 1.mov") : state;
        rig.rec(0)->fireFinal(Kind(end), endText, cleanFile());
        QCOMPARE(rig.logos->calls, calls);
        QCOMPARE(rig.studio->states().at(0), state);
        QCOMPARE(rig.studio->phaseName(),
                 Kind(end) == Kind::saved ? QStringLiteral("stopping") : QStringLiteral("preview"));
    }

    // A burn-in that fails keeps the original: the take ends with warnings.
    // One that ends before it returns, or none at all, ends the file all the
    // same, after "Adding logo…".
    void outcomes_data()
    {
        QTest::addColumn<QString>("burnIn");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("failed");
        QTest::newRow("fails") << "fails"
                               << "Logo export failed: no space. Original kept." << true;
        QTest::newRow("done before it returns") << "at once"
                                                << "Saved: Perspective 1.mov · with logo" << false;
        QTest::newRow("no burn-in")
            << "none"
            << "Logo export failed: No logo renderer is available. Original kept." << true;
    }
    void outcomes()
    {
        QFETCH(QString, burnIn);
        QFETCH(QString, state);
        QFETCH(bool, failed);
        // Reports its end and succeeds inside apply().
        class AtOnce final : public LogoBurnIn
        {
        public:
            void apply(const QString &, const LogoOverlay &, Completion completion,
                       Progress progress) override
            {
                progress(1.0);
                completion(std::nullopt);
            }
        };
        TakeRig rig;
        StudioServices services = rig.services();
        if (burnIn == QLatin1String("at once"))
            services.logoBurnIn = std::make_shared<AtOnce>();
        else if (burnIn == QLatin1String("none"))
            services.logoBurnIn = nullptr;
        rig.owned = std::make_unique<Studio>(services);
        rig.adopt(rig.owned.get());
        rig.listSources();
        rig.studio->setLogo(0, activeLogo());
        rig.openWith({QStringLiteral("cam0")});
        rig.countdownToStart();
        recordAndStop(rig);
        rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"), cleanFile());
        if (burnIn == QLatin1String("fails"))
            rig.logos->complete(file, QStringLiteral("no space."));
        TakeRig::drainMainQueue();

        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(rig.studio->states().at(0), state);
        QCOMPARE(rig.studio->failed(), failed);
        const QStringList log = rig.logTexts();
        const qsizetype adding = log.indexOf(QStringLiteral("Perspective 1: Adding logo…"));
        QVERIFY(adding > 0);
        QCOMPARE(log.mid(adding + 1, 2),
                 (QStringList{"Perspective 1: " + state,
                              "Perspective 1: " + fileSummaryLogText(cleanFile())}));
        QCOMPARE(log.constLast(), failed ? QStringLiteral("Take ended with warnings/errors.")
                                         : QStringLiteral("All perspective files saved."));
    }

    // A release lets go of the take's burn-ins: a follow stops, and the
    // outcome of a burn-in under way changes nothing.
    void releaseLetsGoOfTheBurnIn_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("while following") << false;
        QTest::newRow("while burning in") << true;
    }
    void releaseLetsGoOfTheBurnIn()
    {
        QFETCH(bool, saved);
        TakeRig rig;
        rig.logos->canFollow = true;
        startTake(rig, activeLogo());
        recordAndStop(rig);
        if (saved)
            rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"),
                                  cleanFile());
        bool released = false;
        rig.studio->shutdownForQuit([&released] { released = true; });
        QTRY_VERIFY(released);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
        const QStringList log = rig.logTexts();
        const QString state = rig.studio->states().at(0);
        if (!saved) {
            QCOMPARE(rig.logos->calls, (QStringList{"follow " + file, "abandon " + file}));
            return;
        }
        QCOMPARE(rig.logos->calls, (QStringList{"follow " + file, "finish " + file}));
        rig.logos->progress(file, 0.5);
        rig.logos->complete(file);
        QCOMPARE(rig.logTexts(), log);
        QCOMPARE(rig.studio->states().at(0), state);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("idle"));
    }
};

QTEST_GUILESS_MAIN(TestLogoBurnIn)
#include "tst_logo_burn_in.moc"
