#include "support/take_rig.h"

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

    CapacityRig()
    {
        StudioServices services = rig.services();
        services.runInBackground = [](std::function<void()> work) {
            work();
        };
        rig.owned = std::make_unique<Studio>(services);
        rig.adopt(rig.owned.get());
        rig.listSources();
    }

    // Opens five views at resolution; the estimate's answer is queued.
    void openFive(const QString &resolution)
    {
        for (int slot = 0; slot < Studio::slotCount; ++slot) {
            rig.studio->setCameraID(slot, fiveSources[slot]);
            rig.studio->setResolution(slot, resolution);
        }
        rig.studio->openPreviews();
        TakeRig::drainMainQueue();
        for (int slot : rig.studio->recorders().keys())
            rig.rec(slot)->completePrepare();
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
