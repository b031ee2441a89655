// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/take_rig.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

Q_DECLARE_METATYPE(std::optional<CapacityMeasurement>)

namespace {

const QString ready = QStringLiteral("Previews ready. Record starts all selected sources.");
const QString fiveAt1080p =
    QStringLiteral("This computer may not keep up with five views at 1080p: record 1080p on two "
                   "views, or 720p on all five.");
const QString fiveSources[] = {QStringLiteral("cam0"), QStringLiteral("cam1"),
                               QStringLiteral("cam2"), QStringLiteral("cam3"),
                               QStringLiteral("screen:69733378")};

// Two cores; at ultrafast a 1080p view takes 16.5% of the computer, a 720p
// view 7.5%.
CapacityMeasurement laptop(double otherLoad)
{
    EncoderThroughputTable table;
    table.encoder = QStringLiteral("x264enc");
    table.cores = 2;
    table.cells = {{{1280, 720}, QStringLiteral("veryfast"), 0.016, 0},
                   {{1280, 720}, QStringLiteral("ultrafast"), 0.005, 0},
                   {{1920, 1080}, QStringLiteral("veryfast"), 0.036, 0},
                   {{1920, 1080}, QStringLiteral("ultrafast"), 0.011, 0}};
    return {table, otherLoad};
}

// A rig whose studio runs background work in place: the answer is then one
// queued call away.
struct CapacityRig
{
    TakeRig rig;
    // With holdBackground, the background work waits here for the test.
    QList<std::function<void()>> heldWork;

    explicit CapacityRig(bool holdBackground = false)
    {
        StudioServices services = rig.services();
        if (holdBackground)
            services.runInBackground = [this](std::function<void()> work) {
                heldWork.append(std::move(work));
            };
        else
            services.runInBackground = [](std::function<void()> work) {
                work();
            };
        rig.owned = std::make_unique<Studio>(services);
        rig.adopt(rig.owned.get());
        rig.listSources();
    }

    // Opens a view at each resolution; the estimate's answer is queued.
    void open(const QStringList &resolutions)
    {
        for (int view = 0; view < resolutions.size(); ++view) {
            rig.studio->setCameraID(view, fiveSources[view]);
            rig.studio->setResolution(view, resolutions.at(view));
        }
        rig.studio->openPreviews();
        TakeRig::drainMainQueue();
        for (int view : rig.studio->recorders().keys())
            rig.rec(view)->completePrepare();
    }
    void openFive(const QString &resolution) { open(QStringList(Studio::viewCount, resolution)); }

    // The settings each recorder was given for its file.
    QList<EncoderSettings> givenEncoders() const
    {
        QList<EncoderSettings> given;
        for (int view : rig.studio->recorders().keys())
            given.append(rig.rec(view)->recordEncoder);
        return given;
    }
};

} // namespace

class TestCapacityWarning : public QObject
{
    Q_OBJECT

private slots:
    void warningBeforeRecord_data()
    {
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<std::optional<CapacityMeasurement>>("measurement");
        QTest::addColumn<QString>("warning");

        QTest::newRow("fits") << "720p" << true << std::optional(laptop(0.2)) << "";
        QTest::newRow("does not fit")
            << "1080p" << true << std::optional(laptop(0.4)) << fiveAt1080p;
        QTest::newRow("nothing measured")
            << "1080p" << true << std::optional<CapacityMeasurement>() << "";
        QTest::newRow("a platform that measures nothing")
            << "1080p" << false << std::optional(laptop(0.4)) << "";
    }
    void warningBeforeRecord()
    {
        QFETCH(QString, resolution);
        QFETCH(bool, probe);
        QFETCH(std::optional<CapacityMeasurement>, measurement);
        QFETCH(QString, warning);
        CapacityRig c;
        c.rig.platform.capacity = measurement;
        c.rig.platform.measuresCapacity = probe;
        QSignalSpy changed(c.rig.studio, &Studio::capacityWarningChanged);
        c.openFive(resolution);
        QCOMPARE(c.rig.studio->phaseName(), QStringLiteral("preview"));
        QCOMPARE(c.rig.studio->message(), ready);
        TakeRig::drainMainQueue();

        QCOMPARE(*c.rig.platform.capacityProbes, probe ? 1 : 0);
        QCOMPARE(c.rig.studio->capacityWarning(), warning);
        // As the window reads it.
        QCOMPARE(c.rig.studio->property("capacityWarning").toString(), warning);
        QCOMPARE(c.rig.studio->message(),
                 warning.isEmpty() ? ready : QStringLiteral("Previews ready. ") + warning);
        QCOMPARE(changed.size(), warning.isEmpty() ? 0 : 1);
    }

    // The estimate goes into the take's log when the take starts, before the
    // views' own lines.
    void loggedAtTakeStart()
    {
        CapacityRig c;
        c.rig.platform.capacity = laptop(0.4);
        c.openFive(QStringLiteral("1080p"));
        TakeRig::drainMainQueue();
        c.rig.countdownToStart();
        QCOMPARE(c.rig.studio->phaseName(), QStringLiteral("starting"));
        const QStringList texts = c.rig.logTexts();
        const qsizetype at =
            texts.indexOf(QStringLiteral("Capacity: five views at 1080p need about 83% of this "
                                         "computer with x264enc ultrafast, beside capture and "
                                         "previews 0% and other programs 40% (measured): may "
                                         "not keep up"));
        QVERIFY2(at > 0, qPrintable(texts.join(QLatin1Char('\n'))));
        QVERIFY(texts.at(at + 1).startsWith(c.rig.studio->viewName(0) + QStringLiteral(": ")));
        // The warning stays for the window while the take runs.
        QCOMPARE(c.rig.studio->capacityWarning(), fiveAt1080p);
    }

    // An answer that comes once the countdown runs leaves its message alone;
    // one that comes into a running take is logged when it comes.
    void answerDuringCountdownAndTake()
    {
        CapacityRig c;
        c.rig.platform.capacity = laptop(0.4);
        c.openFive(QStringLiteral("1080p"));
        c.rig.studio->record(); // before the queued answer runs
        TakeRig::drainMainQueue();
        QCOMPARE(c.rig.studio->message(), QStringLiteral("Recording starts in 5…"));
        QCOMPARE(c.rig.studio->capacityWarning(), fiveAt1080p);

        c.rig.scheduler.advance(5000);
        c.rig.scheduler.advance(150);
        QCOMPARE(c.rig.studio->phaseName(), QStringLiteral("starting"));
        QCOMPARE(c.rig.logTexts().filter(QStringLiteral("Capacity: ")).size(), 1);
    }

    // The preset the take's log names is the preset every file's recorder
    // was given.
    void filesGetThePresetTheLogNames_data()
    {
        QTest::addColumn<QStringList>("resolutions");
        QTest::addColumn<double>("otherLoad");
        QTest::addColumn<QString>("preset");

        // Before a measurement, one 720p view never gets ultrafast.
        QTest::newRow("one 720p view on a busy computer")
            << QStringList{QStringLiteral("720p")} << 0.7 << "ultrafast";
        QTest::newRow("one 1080p view on an idle computer")
            << QStringList{QStringLiteral("1080p")} << 0.0 << "veryfast";
        QTest::newRow("five at 1080p: the fastest, and it may not keep up")
            << QStringList(Studio::viewCount, QStringLiteral("1080p")) << 0.4 << "ultrafast";
        QTest::newRow("720p and 1080p")
            << QStringList{QStringLiteral("720p"), QStringLiteral("1080p")} << 0.1 << "ultrafast";
    }
    void filesGetThePresetTheLogNames()
    {
        QFETCH(QStringList, resolutions);
        QFETCH(double, otherLoad);
        QFETCH(QString, preset);
        CapacityRig c;
        c.rig.platform.capacity = laptop(otherLoad);
        c.open(resolutions);
        TakeRig::drainMainQueue();
        c.rig.countdownToStart();
        QCOMPARE(c.rig.studio->phaseName(), QStringLiteral("starting"));
        const QStringList lines = c.rig.logTexts().filter(QStringLiteral("Capacity: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral(" with x264enc ") + preset + ", "),
                 qPrintable(lines.first()));
        const QList<EncoderSettings> given = c.givenEncoders();
        QCOMPARE(given.size(), resolutions.size());
        for (const EncoderSettings &settings : given) {
            QCOMPARE(settings.factory, QStringLiteral("x264enc"));
            QCOMPARE(settings.speedPreset, preset);
            QVERIFY(settings.threads >= 1);
            QVERIFY(settings.bitrateKbps > 0);
        }
    }

    // A take that starts before the estimate comes in keeps the preset its
    // files were set up with, and its log says which that is beside the
    // estimate that came later.
    void takeStartedBeforeTheEstimate()
    {
        CapacityRig c(true);
        c.rig.platform.capacity = laptop(0.7);
        c.open({QStringLiteral("720p")});
        QCOMPARE(c.heldWork.size(), 1);
        c.rig.countdownToStart();
        QCOMPARE(c.rig.studio->phaseName(), QStringLiteral("starting"));
        const QList<EncoderSettings> given = c.givenEncoders();
        QCOMPARE(given.size(), 1);
        QCOMPARE(given.first().factory, QStringLiteral("x264enc"));
        QVERIFY(given.first().speedPreset != QLatin1String("ultrafast"));

        c.heldWork.takeFirst()();
        TakeRig::drainMainQueue();
        const QStringList texts = c.rig.logTexts();
        const qsizetype at = texts.indexOf(QRegularExpression(QStringLiteral("^Capacity: .*")));
        QVERIFY2(at > 0, qPrintable(texts.join(QLatin1Char('\n'))));
        QVERIFY(texts.at(at).contains(QStringLiteral(" with x264enc ultrafast, ")));
        QCOMPARE(texts.value(at + 1),
                 QStringLiteral("This take's files were set up before the measurement came in: "
                                "x264enc ") +
                     given.first().speedPreset);
    }

    // Released sources take the warning with them; an answer for them that
    // comes late is dropped.
    void releaseForgetsTheEstimate()
    {
        CapacityRig c;
        c.rig.platform.capacity = laptop(0.4);
        c.openFive(QStringLiteral("1080p"));
        TakeRig::drainMainQueue();
        QCOMPARE(c.rig.studio->capacityWarning(), fiveAt1080p);
        c.rig.studio->closePreviews();
        QTRY_COMPARE(c.rig.studio->phaseName(), QStringLiteral("idle"));
        QCOMPARE(c.rig.studio->capacityWarning(), QString());

        // Opened again: the answer of that opening is queued, then the
        // sources are released before it runs.
        c.openFive(QStringLiteral("1080p"));
        c.rig.studio->closePreviews();
        QTRY_COMPARE(c.rig.studio->phaseName(), QStringLiteral("idle"));
        TakeRig::drainMainQueue();
        QCOMPARE(c.rig.studio->capacityWarning(), QString());
        QCOMPARE(*c.rig.platform.capacityProbes, 2);
    }
};

QTEST_GUILESS_MAIN(TestCapacityWarning)
#include "tst_capacity_warning.moc"
