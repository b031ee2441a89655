// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/capacity_estimate.h"
#include "capacity/encoder_choice.h"

#include <QTest>

using namespace orvendel;

// Registering the type lets estimate_data keep a whole measurement in one data column, and lets
// estimate fetch it back with QFETCH.
Q_DECLARE_METATYPE(CapacityMeasurement)

namespace {

// Processor seconds per picture, as measured on a two-core laptop.
EncoderThroughputTable softwareTable(int cores = 2)
{
    // Three presets are measured at 720p and 1080p, but 4K only at ultrafast. Rows that ask for 4K
    // at another preset therefore rely on the table scaling the nearest measured size by its
    // pixels, as tableLookup checks.
    EncoderThroughputTable table;
    table.encoder = QStringLiteral("x264enc");
    table.cores = cores;
    // Each cell holds a picture size, a preset, processor seconds per picture and a
    // pictures-per-second limit. The limit stays 0 for this software encoder.
    table.cells = {{{1280, 720}, QStringLiteral("veryfast"), 0.016, 0},
                   {{1280, 720}, QStringLiteral("superfast"), 0.009, 0},
                   {{1280, 720}, QStringLiteral("ultrafast"), 0.005, 0},
                   {{1920, 1080}, QStringLiteral("veryfast"), 0.036, 0},
                   {{1920, 1080}, QStringLiteral("superfast"), 0.020, 0},
                   {{1920, 1080}, QStringLiteral("ultrafast"), 0.011, 0},
                   {{3840, 2160}, QStringLiteral("ultrafast"), 0.046, 0}};
    return table;
}

// A hardware encoder: little processor time, its own limit in pictures per
// second.
EncoderThroughputTable hardwareTable(double fps1080)
{
    // Its cells name no preset. The share the rows expect follows the pictures-per-second limit:
    // five 1080p views at 30 fps need 150 of 240 pictures a second, about 63%.
    EncoderThroughputTable table;
    table.encoder = QStringLiteral("vah264enc");
    table.hardware = true;
    table.cores = 2;
    // Only the 1080p limit is a parameter, so rows can make the same encoder fast enough or too
    // slow for five views; the 720p limit stays at 500.
    table.cells = {{{1280, 720}, QString(), 0.001, 500}, {{1920, 1080}, QString(), 0.002, fps1080}};
    return table;
}

// The capture load defaults to zero, so most rows weigh only the encoders against the other
// programs.
CapacityMeasurement measured(EncoderThroughputTable table, double otherLoad, double captureLoad = 0)
{
    return {std::move(table), otherLoad, captureLoad};
}

// Each view records 30 pictures per second at the size capacityViewSize gives for its label. Every
// share figure in the rows assumes that rate.
QList<CapacityView> views(const QStringList &labels)
{
    QList<CapacityView> list;
    for (const QString &label : labels)
        list.append({label, capacityViewSize(label), 30});
    return list;
}

// Builds n equal labels, such as five "1080p" views.
QStringList times(int n, const QString &label)
{
    return QStringList(n, label);
}

} // namespace

class TestCapacityEstimate : public QObject
{
    Q_OBJECT

private slots:
    // The rows go from fitting to not fitting as the number of views, their sizes or the other
    // load grow. The warning is empty whenever the views fit; otherwise it names the smaller
    // setups the estimate offers.
    void estimate_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<CapacityMeasurement>("measurement");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("sharePercent");
        QTest::addColumn<QString>("warning");

        // Share of the computer: 30 pictures/s x seconds per picture / 2 cores.
        QTest::newRow("one view fits at veryfast")
            << QStringList{"720p"} << measured(softwareTable(), 0.1) << true << "veryfast" << 24
            << "";
        // At superfast the share is 3 × 30 × 0.009 / 2, about 40%, which fits beside 20% other
        // load. Veryfast would need 72% beside the same 20%.
        QTest::newRow("three views: the other work leaves room for superfast")
            << times(3, "720p") << measured(softwareTable(), 0.2) << true << "superfast" << 40
            << "";
        // Superfast would need 5 × 30 × 0.009 / 2 = 67.5% plus 20%, which this row expects not to
        // fit. Ultrafast needs 37.5%, which rounds to 38.
        QTest::newRow("five views fit only at ultrafast")
            << times(5, "720p") << measured(softwareTable(), 0.2) << true << "ultrafast" << 38
            << "";
        // Five 1080p views at ultrafast need 5 × 30 × 0.011 / 2 = 82.5%, which cannot fit beside
        // 40% other load. The estimate keeps the fastest preset and reports its share.
        QTest::newRow("five views at 1080p: fewer views, or all at 720p")
            << times(5, "1080p") << measured(softwareTable(), 0.4) << false << "ultrafast" << 83
            << "This computer may not keep up with five views at 1080p: record 1080p on two "
               "views, or 720p on all five.";
        // One 4K view needs 30 × 0.046 / 2 = 69%. Beside 20% other load this row expects no fit,
        // while the next row's 69% beside 10% fits, so the limit lies between those two totals.
        QTest::newRow("one view at 4K: the next size down")
            << QStringList{"4K"} << measured(softwareTable(), 0.2) << false << "ultrafast" << 69
            << "This computer may not keep up with one view at 4K: record it at 1080p.";
        QTest::newRow("one view at 4K fits at ultrafast on an idle computer")
            << QStringList{"4K"} << measured(softwareTable(), 0.1) << true << "ultrafast" << 69
            << "";
        // The share of 345% is five times one 4K view's 69%. Only a change in both the count and
        // the size is offered.
        QTest::newRow("five views at 4K: only fewer and smaller fit")
            << times(5, "4K") << measured(softwareTable(), 0.5) << false << "ultrafast" << 345
            << "This computer may not keep up with five views at 4K: record 720p on four views.";
        // The ultrafast share is 30 × (2 × 0.011 + 2 × 0.005) / 2 = 48%. The warning lists the
        // sizes from small to large.
        QTest::newRow("mixed sizes: the cheapest views first")
            << QStringList{"1080p", "720p", "1080p", "720p"} << measured(softwareTable(), 0.4)
            << false << "ultrafast" << 48
            << "This computer may not keep up with four views at 720p and 1080p: record on three "
               "views, or 720p on all four.";
        // This program's own capture and previews: fewer or smaller views
        // cost less of it.
        QTest::newRow("capture and previews shrink with the views")
            << times(5, "1080p") << measured(softwareTable(), 0.1, 0.5) << false << "ultrafast"
            << 83
            << "This computer may not keep up with five views at 1080p: record 1080p on two "
               "views, or 720p on all five.";
        // The share counts only encoding, 2 × 30 × 0.011 / 2 = 33%, yet a capture load of the
        // whole computer leaves no room for it.
        QTest::newRow("two views whose capture fills the computer")
            << times(2, "1080p") << measured(softwareTable(), 0.0, 1.0) << false << "ultrafast"
            << 33
            << "This computer may not keep up with two views at 1080p: record 1080p on one "
               "view, or 720p on both.";
        // With 85% taken by other programs, even one view at 720p is expected not to fit, so the
        // warning asks to close programs instead of offering a smaller setup.
        QTest::newRow("a computer too busy for anything")
            << times(2, "1080p") << measured(softwareTable(), 0.85) << false << "ultrafast" << 33
            << "This computer may not keep up with two views at 1080p, nor with one view at 720p: "
               "close other programs before recording.";
        // 720p is the smallest size in the table, so only fewer views are offered.
        QTest::newRow("five views at 720p cannot shrink: fewer")
            << times(5, "720p") << measured(softwareTable(), 0.6) << false << "ultrafast" << 38
            << "This computer may not keep up with five views at 720p: record 720p on three "
               "views.";
        // Eight cores, but one encoder gets four threads: 4K at veryfast
        // (1080p's figure, four times the pixels) needs 4.3 processors.
        QTest::newRow("one encoder is limited to its threads")
            << QStringList{"4K"} << measured(softwareTable(8), 0.0) << true << "superfast" << 30
            << "";
        // With a hardware table the preset stays empty, and the share comes from the
        // pictures-per-second limit.
        QTest::newRow("hardware encoder keeps up")
            << times(5, "1080p") << measured(hardwareTable(240), 0.2) << true << "" << 63 << "";
        // 150 pictures per second against a limit of 120 gives a share of 125%.
        QTest::newRow("hardware encoder too slow for five")
            << times(5, "1080p") << measured(hardwareTable(120), 0.2) << false << "" << 125
            << "This computer may not keep up with five views at 1080p: record 1080p on three "
               "views, or 720p on all five.";
        // No views need nothing, so the estimate fits even on a computer that is 90% busy, with no
        // preset and a zero share.
        QTest::newRow("no views") << QStringList{} << measured(softwareTable(), 0.9) << true << ""
                                  << 0 << "";
        // An empty table gives no figures at all: the estimate does not fit, yet carries no
        // preset, share or warning.
        QTest::newRow("nothing measured")
            << QStringList{"720p"} << measured({}, 0.1) << false << "" << 0 << "";
    }
    // Besides the verdict and the preset, the estimate must pass both measured loads through
    // unchanged.
    void estimate()
    {
        QFETCH(QStringList, labels);
        QFETCH(CapacityMeasurement, measurement);
        QFETCH(bool, fits);
        QFETCH(QString, preset);
        QFETCH(int, sharePercent);
        QFETCH(QString, warning);
        const CapacityEstimate estimate = estimateCapacity(views(labels), measurement);
        QCOMPARE(estimate.fits, fits);
        QCOMPARE(estimate.preset, preset);
        // The share is compared in whole percent, so tiny floating-point differences in the
        // products cannot fail a row.
        QCOMPARE(qRound(estimate.encodeShare * 100), sharePercent);
        QCOMPARE(estimate.otherLoad, measurement.otherLoad);
        QCOMPARE(estimate.captureLoad, measurement.captureLoad);
        QCOMPARE(estimate.warning, warning);
    }

    void tableLookup()
    {
        const EncoderThroughputTable table = softwareTable();
        QCOMPARE(table.presets(), (QStringList{"veryfast", "superfast", "ultrafast"}));
        // A measured size as it is; another from the nearest, by its pixels.
        QCOMPARE(table.at("superfast", {1280, 720})->cpuSecondsPerFrame, 0.009);
        // Derived from the 1080p veryfast cell: 4K has four times its pixels, so the cost is 4 ×
        // 0.036.
        QCOMPARE(table.at("veryfast", {3840, 2160})->cpuSecondsPerFrame, 4 * 0.036);
        // 640 × 360 has a quarter of 720p's pixels, so the nearest cell is scaled down to 0.005 /
        // 4.
        QCOMPARE(table.at("ultrafast", {640, 360})->cpuSecondsPerFrame, 0.005 / 4);
        QCOMPARE(table.at("ultrafast", {3840, 2160})->cpuSecondsPerFrame, 0.046);
        QVERIFY(!table.at("medium", {1280, 720}));
        const EncoderThroughputTable hardware = hardwareTable(240);
        // A hardware limit scales the other way: 4K has four times 1080p's pixels, so 240 / 4 = 60
        // pictures per second.
        QCOMPARE(hardware.at(QString(), {3840, 2160})->framesPerSecond, 60.0);
    }

    // The log line spells out the share, the encoder and its preset, the capture and other loads
    // in whole percent, and the verdict.
    void logLine()
    {
        const CapacityMeasurement busy = measured(softwareTable(), 0.3, 0.1);
        const QList<CapacityView> five = views(times(5, "1080p"));
        QCOMPARE(capacityLogText(five, busy, estimateCapacity(five, busy)),
                 QStringLiteral("Capacity: five views at 1080p need about 83% of this computer "
                                "with x264enc ultrafast, beside capture and previews 10% and other "
                                "programs 30% (measured): may not keep up"));
        const CapacityMeasurement hardware = measured(hardwareTable(240), 0.2);
        // A hardware encoder is logged by its name alone, with no preset.
        QCOMPARE(capacityLogText(five, hardware, estimateCapacity(five, hardware)),
                 QStringLiteral("Capacity: five views at 1080p need about 63% of this computer "
                                "with vah264enc, beside capture and previews 0% and other "
                                "programs 20% (measured): fits"));
    }

    // The recorders' choice follows the measured table when there is one,
    // and the fixed rule before.
    void encoderSettingsFollowTheMeasurement_data()
    {
        QTest::addColumn<int>("encoders");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<CapacityMeasurement>>("measurement");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("threads");

        // With two cores, five encoders get one thread each and a single encoder gets both cores.
        QTest::newRow("five at 720p, measured")
            << 5 << QSize(1280, 720) << std::optional(measured(softwareTable(), 0.2)) << "ultrafast"
            << 1;
        QTest::newRow("one at 720p, measured")
            << 1 << QSize(1280, 720) << std::optional(measured(softwareTable(), 0.1)) << "veryfast"
            << 2;
        QTest::newRow("five at 1080p: the fastest when none fits")
            << 5 << QSize(1920, 1080) << std::optional(measured(softwareTable(), 0.4))
            << "ultrafast" << 1;
        // Fixed rule: 3 x 720p30 on two cores is 41 million pixels a core.
        QTest::newRow("three at 720p before any measurement")
            << 3 << QSize(1280, 720) << std::optional<CapacityMeasurement>() << "ultrafast" << 1;
        // The measured estimate for three 720p views names superfast (40% beside 20%), replacing
        // the ultrafast the fixed rule gives the same views.
        QTest::newRow("three at 720p, measured: superfast fits")
            << 3 << QSize(1280, 720) << std::optional(measured(softwareTable(), 0.2)) << "superfast"
            << 1;
        // A table measured for the hardware encoder names no x264 preset; the x264 encoder still
        // gets veryfast with both threads.
        QTest::newRow("a hardware table says nothing about x264")
            << 1 << QSize(1280, 720) << std::optional(measured(hardwareTable(240), 0.0))
            << "veryfast" << 2;
    }
    void encoderSettingsFollowTheMeasurement()
    {
        QFETCH(int, encoders);
        QFETCH(QSize, size);
        QFETCH(std::optional<CapacityMeasurement>, measurement);
        QFETCH(QString, preset);
        QFETCH(int, threads);
        // All the encoders share one size. Without a measurement the estimate stays empty, which
        // makes chooseEncoderSettings use the fixed rule; the last argument is the number of
        // cores.
        const QList<CapacityView> files(encoders, CapacityView{QString(), size, take::frameRate});
        std::optional<CapacityEstimate> estimate;
        if (measurement)
            estimate = estimateCapacity(files, *measurement);
        const QList<EncoderSettings> chosen =
            chooseEncoderSettings(softwareH264Encoder(), files, estimate, 2);
        QCOMPARE(chosen.size(), encoders);
        for (const EncoderSettings &settings : chosen) {
            QCOMPARE(settings.factory, QStringLiteral("x264enc"));
            QCOMPARE(settings.speedPreset, preset);
            QCOMPARE(settings.threads, threads);
        }
    }

    // Before any measurement the preset follows the pixels per processor, and
    // the encoders share the processors.
    void unmeasuredChoiceFollowsPixelsPerCore()
    {
        // Four cameras and a screen at 720p on two cores: the fastest preset,
        // one thread each.
        const QList<EncoderSettings> busy = chooseEncoderSettings(
            softwareH264Encoder(), views(times(5, QStringLiteral("720p"))), std::nullopt, 2);
        // 5 × 1280 × 720 × 30 / 2 is about 69 million pixels a core, above the 41 million that
        // already gives ultrafast.
        QCOMPARE(busy.size(), 5);
        QCOMPARE(busy.first().speedPreset, QStringLiteral("ultrafast"));
        QCOMPARE(busy.first().threads, 1);
        // One 1080p camera on eight cores can afford a slower, better preset.
        const QList<EncoderSettings> light =
            chooseEncoderSettings(softwareH264Encoder(), views({"1080p"}), std::nullopt, 8);
        // 1920 × 1080 × 30 / 8 is about 7.8 million pixels a core. The single encoder gets four of
        // the eight cores as threads.
        QCOMPARE(light.first().speedPreset, QStringLiteral("veryfast"));
        QCOMPARE(light.first().threads, 4);
    }

    // Every file of a take gets the preset its estimate names, whatever the
    // sizes of the views; a hardware encoder gets no x264 preset from it.
    void everyFileGetsTheEstimatesPreset()
    {
        // Before any measurement these would get ultrafast.
        const QList<CapacityView> mixed = views({"720p", "1080p", "1080p"});
        // With 5% other load, superfast needs 30 × (0.009 + 2 × 0.020) / 2 = 73.5%, about 78.5% in
        // all, which the estimate expects to fit. Veryfast would need 132%.
        const CapacityMeasurement busy = measured(softwareTable(), 0.05);
        const CapacityEstimate estimate = estimateCapacity(mixed, busy);
        QCOMPARE(estimate.preset, QStringLiteral("superfast"));
        const QList<EncoderSettings> chosen =
            chooseEncoderSettings(softwareH264Encoder(), mixed, estimate, 2);
        QCOMPARE(chosen.size(), 3);
        for (const EncoderSettings &settings : chosen) {
            QCOMPARE(settings.speedPreset, estimate.preset);
            QVERIFY(capacityLogText(mixed, busy, estimate)
                        .contains(QStringLiteral("with x264enc ") + settings.speedPreset + ','));
        }
        // The bitrate follows each view's own pixels.
        QVERIFY(chosen.at(1).bitrateKbps > chosen.at(0).bitrateKbps);
        // The two 1080p views have the same pixels, so they get the same bitrate.
        QCOMPARE(chosen.at(1).bitrateKbps, chosen.at(2).bitrateKbps);

        // The second field marks the encoder as hardware; the chosen settings must carry both its
        // factory name and that flag.
        const H264Encoder hardware{QStringLiteral("vah264enc"), true};
        const QList<EncoderSettings> onHardware = chooseEncoderSettings(
            hardware, mixed, estimateCapacity(mixed, measured(hardwareTable(240), 0.1)), 2);
        QCOMPARE(onHardware.first().factory, QStringLiteral("vah264enc"));
        QVERIFY(onHardware.first().hardware);
    }
};

QTEST_GUILESS_MAIN(TestCapacityEstimate)
#include "tst_capacity_estimate.moc"
