// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/encoder_choice.h"
#include "capacity/encoder_throughput.h"
#include "capture/gst_media_platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace orvendel;

namespace {

const H264Encoder software{QStringLiteral("x264enc"), false};

EncoderThroughputTable sampleTable()
{
    EncoderThroughputTable table;
    table.encoder = QStringLiteral("x264enc");
    table.cores = 2;
    table.cells = {{{1280, 720}, QStringLiteral("ultrafast"), 0.004, 480},
                   {{1280, 720}, QStringLiteral("veryfast"), 0.012, 160},
                   {{1920, 1080}, QStringLiteral("ultrafast"), 0.009, 215}};
    return table;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestEncoderThroughput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A short measurement of the real encoder: every size and preset has a
    // figure, bigger pictures cost more, the fastest preset costs least.
    void measuresTheEncoder()
    {
        ThroughputPlan plan;
        plan.cells = {{{320, 240}, QStringLiteral("veryfast")},
                      {{320, 240}, QStringLiteral("ultrafast")},
                      {{640, 480}, QStringLiteral("veryfast")},
                      {{640, 480}, QStringLiteral("ultrafast")}};
        plan.parallel = 2;
        plan.minFrames = 4;
        plan.maxFrames = 12;
        plan.cpuPerEncode = std::chrono::milliseconds(40);
        const EncoderThroughputTable table = measureEncoderThroughput(software, plan);
        QCOMPARE(table.encoder, QStringLiteral("x264enc"));
        QVERIFY(!table.hardware);
        QCOMPARE(table.cores, std::max(1, QThread::idealThreadCount()));
        QCOMPARE(table.cells.size(), 4);
        QCOMPARE(table.presets(), (QStringList{"veryfast", "ultrafast"}));
        for (const EncoderThroughput &cell : table.cells) {
            QVERIFY2(cell.cpuSecondsPerFrame > 0 && cell.cpuSecondsPerFrame < 1,
                     qPrintable(QString::number(cell.cpuSecondsPerFrame)));
            QVERIFY(cell.framesPerSecond > 0);
        }
        const auto cost = [&](const QString &preset, QSize size) {
            for (const EncoderThroughput &cell : table.cells) {
                if (cell.preset == preset && cell.size == size)
                    return cell.cpuSecondsPerFrame;
            }
            return -1.0;
        };
        // Four times the pixels: clearly more work, whatever the noise.
        QVERIFY(cost("ultrafast", {640, 480}) > 1.5 * cost("ultrafast", {320, 240}));
        QVERIFY(cost("veryfast", {640, 480}) > cost("ultrafast", {640, 480}));
    }

    void cacheRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/cache.json"));
        QVERIFY(!loadThroughputCache(path, QStringLiteral("a")));
        QVERIFY(saveThroughputCache(path, QStringLiteral("a"), sampleTable()));
        EncoderThroughputTable other = sampleTable();
        other.encoder = QStringLiteral("vah264enc");
        other.hardware = true;
        other.cells = {{{1920, 1080}, QString(), 0.001, 240}};
        QVERIFY(saveThroughputCache(path, QStringLiteral("b"), other));

        const auto a = loadThroughputCache(path, QStringLiteral("a"));
        QVERIFY(a);
        QCOMPARE(a->encoder, QStringLiteral("x264enc"));
        QCOMPARE(a->cores, 2);
        QCOMPARE(a->cells.size(), 3);
        QCOMPARE(a->cells.at(1).size, QSize(1280, 720));
        QCOMPARE(a->cells.at(1).preset, QStringLiteral("veryfast"));
        QCOMPARE(a->cells.at(1).cpuSecondsPerFrame, 0.012);
        QCOMPARE(a->cells.at(1).framesPerSecond, 160.0);
        const auto b = loadThroughputCache(path, QStringLiteral("b"));
        QVERIFY(b);
        QVERIFY(b->hardware);
        QCOMPARE(b->cells.first().preset, QString());
        QVERIFY(!loadThroughputCache(path, QStringLiteral("c")));
    }

    // A cache file is outside input: what does not read as a measurement is
    // left out, and a file that is not ours at all gives nothing.
    void cacheRejectsWhatIsNotAMeasurement_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("cells"); // -1: no table
        const QByteArray head =
            R"({"version":1,"machines":{"k":{"encoder":"x264enc","cores":2,"cells":[)";
        const QByteArray tail = "]}}}";
        const QByteArray good =
            R"({"width":1280,"height":720,"preset":"ultrafast","cpuSecondsPerFrame":0.004,"framesPerSecond":400})";
        QTest::newRow("good") << head + good + tail << 1;
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << -1;
        QTest::newRow("other method version")
            << QByteArray(head).replace("\"version\":1", "\"version\":99") + good + tail << -1;
        QTest::newRow("zero cores")
            << QByteArray(head).replace("\"cores\":2", "\"cores\":0") + good + tail << -1;
        QTest::newRow("negative time, kept the good one")
            << head + good +
                   R"(,{"width":1920,"height":1080,"preset":"ultrafast","cpuSecondsPerFrame":-1,"framesPerSecond":400})" +
                   tail
            << 1;
        QTest::newRow("time as text")
            << head +
                   R"({"width":1280,"height":720,"preset":"ultrafast","cpuSecondsPerFrame":"NaN","framesPerSecond":400})" +
                   tail
            << -1;
        QTest::newRow("huge picture")
            << head +
                   R"({"width":100000,"height":720,"preset":"ultrafast","cpuSecondsPerFrame":0.01,"framesPerSecond":400})" +
                   tail
            << -1;
        QTest::newRow("preset that is not a name")
            << head +
                   R"({"width":1280,"height":720,"preset":"fast; rm -rf","cpuSecondsPerFrame":0.01,"framesPerSecond":400})" +
                   tail
            << -1;
    }
    void cacheRejectsWhatIsNotAMeasurement()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, cells);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.json"));
        writeFile(path, file);
        const auto table = loadThroughputCache(path, QStringLiteral("k"));
        QCOMPARE(table ? int(table->cells.size()) : -1, cells);
        // Saving over a file that is not ours replaces it with a good one.
        QVERIFY(saveThroughputCache(path, QStringLiteral("n"), sampleTable()));
        QVERIFY(loadThroughputCache(path, QStringLiteral("n")));
    }

    void keyNamesTheMachine()
    {
        const QString key = throughputCacheKey(software);
        QVERIFY(key.contains(QStringLiteral("cores=%1").arg(QThread::idealThreadCount())));
        QVERIFY(key.contains(QStringLiteral("encoder=x264enc")));
        // The processor's model where the system names it.
        QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
        if (cpuinfo.open(QIODevice::ReadOnly) && cpuinfo.readAll().contains("model name"))
            QVERIFY2(!key.startsWith(QStringLiteral("cpu=") + QSysInfo::currentCpuArchitecture() +
                                     QLatin1Char(';')),
                     qPrintable(key));
        QVERIFY(key.contains(QStringLiteral("gstreamer=GStreamer 1.")));
        QVERIFY(key != throughputCacheKey(H264Encoder{QStringLiteral("vah264enc"), true}));
    }

    // The recorders choose from the measured table once this computer's is
    // cached, and from the fixed rule before.
    void recordersFollowTheCachedTable()
    {
        const H264Encoder encoder = h264Encoder();
        if (encoder.hardware)
            QSKIP("a hardware encoder has no presets to choose");
        QFile::remove(defaultThroughputCachePath());
        QVERIFY(!knownMachineThroughput());

        // Made-up figures: at veryfast and superfast one 720p view needs more
        // processors than an encoder's four threads, on any computer.
        EncoderThroughputTable table;
        table.encoder = encoder.factory;
        table.cores = std::max(1, QThread::idealThreadCount());
        const double core = 1.0 / 30; // one view at 30 fps fills one processor
        table.cells = {{{1280, 720}, QStringLiteral("veryfast"), 8 * core, 20},
                       {{1280, 720}, QStringLiteral("superfast"), 4 * core, 40},
                       {{1280, 720}, QStringLiteral("ultrafast"), 0.1 * core, 800}};
        QVERIFY(
            saveThroughputCache(defaultThroughputCachePath(), throughputCacheKey(encoder), table));
        const auto known = knownMachineThroughput();
        QVERIFY(known);
        QCOMPARE(known->cells.size(), 3);

        // The platform's probe answers from the cache (the made-up figures
        // come back: nothing was measured) with the load beside it.
        GstMediaPlatform platform(GstMediaPlatform::Options{true});
        const MediaPlatform::CapacityProbe probe = platform.capacityProbe();
        QVERIFY(probe);
        const std::optional<CapacityMeasurement> measurement = probe();
        QVERIFY(measurement);
        QCOMPARE(measurement->table.cells.size(), 3);
        QCOMPARE(measurement->table.cells.at(2).cpuSecondsPerFrame, 0.1 * core);
        QVERIFY(measurement->otherLoad >= 0 && measurement->captureLoad >= 0);
        QVERIFY(measurement->otherLoad + measurement->captureLoad <= 1.0 + 1e-9);

        // Two 720p views beside a tenth of the computer busy: the estimate
        // the take's log states, and from it every file's settings.
        CapacityMeasurement beside = *measurement;
        beside.otherLoad = 0.1;
        beside.captureLoad = 0;
        const QList<CapacityView> views(
            2, CapacityView{QStringLiteral("720p"), capacityViewSize(QStringLiteral("720p"))});
        const CapacityEstimate estimate = estimateCapacity(views, beside);
        const QList<EncoderSettings> files =
            chooseEncoderSettings(encoder, views, estimate, QThread::idealThreadCount());
        QCOMPARE(files.size(), 2);
        const EncoderSettings chosen = files.first();
        // The platform tells the studio the same encoder.
        QCOMPARE(platform.h264Encoder().factory, encoder.factory);
        // On two cores or more the fixed rule takes superfast or veryfast
        // here; the measurement says only ultrafast fits.
        QCOMPARE(chosen.speedPreset, QStringLiteral("ultrafast"));
        QFile::remove(defaultThroughputCachePath());
    }

    // This computer's figures at the sizes and presets the recorders use,
    // and how long the first measurement takes. Prints them; run with
    // ORVENDEL_THROUGHPUT_TABLE=1 (seconds of full load).
    void printsThisComputersTable()
    {
        if (qEnvironmentVariableIsEmpty("ORVENDEL_THROUGHPUT_TABLE"))
            QSKIP("set ORVENDEL_THROUGHPUT_TABLE=1 to measure and print the table");
        const H264Encoder encoder = h264Encoder();
        QElapsedTimer timer;
        timer.start();
        const EncoderThroughputTable table = measureEncoderThroughput(encoder);
        const qint64 ms = timer.elapsed();
        QVERIFY(!table.isEmpty());
        qInfo().noquote() << "Encoder" << table.encoder << (table.hardware ? "(hardware)" : "")
                          << "on" << table.cores << "processors, measured in" << ms << "ms";
        qInfo().noquote() << "size       preset      ms of one processor per picture   "
                             "pictures/s of the computer   30 fps views that fit (85%)";
        for (const EncoderThroughput &cell : table.cells) {
            const double views = capacityBudget * table.cores / (30 * cell.cpuSecondsPerFrame);
            qInfo().noquote()
                << QStringLiteral("%1x%2")
                       .arg(cell.size.width())
                       .arg(cell.size.height())
                       .leftJustified(10)
                << cell.preset.leftJustified(11)
                << QString::number(cell.cpuSecondsPerFrame * 1000, 'f', 2).leftJustified(34)
                << QString::number(cell.framesPerSecond, 'f', 1).leftJustified(28)
                << QString::number(views, 'f', 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestEncoderThroughput)
#include "tst_encoder_throughput.moc"
