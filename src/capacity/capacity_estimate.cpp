// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/capacity_estimate.h"
#include "format/take_format.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvendel {

namespace {

// x264's presets from the slowest to the fastest.
const QStringList presetOrder = {QStringLiteral("placebo"),   QStringLiteral("veryslow"),
                                 QStringLiteral("slower"),    QStringLiteral("slow"),
                                 QStringLiteral("medium"),    QStringLiteral("fast"),
                                 QStringLiteral("faster"),    QStringLiteral("veryfast"),
                                 QStringLiteral("superfast"), QStringLiteral("ultrafast")};

// The labels from the smallest size up.
int resolutionRank(const QString &label)
{
    for (std::size_t i = 0; i < take::resolutionLadder.size(); ++i)
        if (label == take::resolutionLadder[i].label)
            return int(i);
    // A label not on the ladder ranks as the smallest, index 0.
    return 0;
}

double pixels(QSize size)
{
    // Each side counts as at least 1, so an empty size is one pixel, and the ratios and logarithm
    // in at() never divide by or take the log of zero.
    return double(std::max(1, size.width())) * double(std::max(1, size.height()));
}

QString countWord(qsizetype n)
{
    static const QStringList words = {QStringLiteral("no"),    QStringLiteral("one"),
                                      QStringLiteral("two"),   QStringLiteral("three"),
                                      QStringLiteral("four"),  QStringLiteral("five"),
                                      QStringLiteral("six"),   QStringLiteral("seven"),
                                      QStringLiteral("eight"), QStringLiteral("nine")};
    // 0 to 9 are spelled out, 0 as "no"; larger or negative counts come as digits, e.g. 12 gives
    // "12".
    return n >= 0 && n < words.size() ? words.at(n) : QString::number(n);
}

QString viewsText(qsizetype n)
{
    return countWord(n) + (n == 1 ? QStringLiteral(" view") : QStringLiteral(" views"));
}

// "720p", "720p and 1080p", "720p, 1080p and 4K".
QString labelsText(const QList<CapacityView> &views)
{
    // Labels are deduplicated and then ordered by ladder rank, so unknown labels, which rank 0,
    // come first.
    QStringList labels;
    for (const CapacityView &view : views) {
        if (!labels.contains(view.resolution))
            labels.append(view.resolution);
    }
    std::sort(labels.begin(), labels.end(), [](const QString &a, const QString &b) {
        return resolutionRank(a) < resolutionRank(b);
    });
    // No views give an empty string, and a single label stands alone.
    if (labels.size() < 2)
        return labels.value(0);
    const QString last = labels.takeLast();
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// known is false when some view has no measured cell at the preset, or a hardware cell has no
// frame rate; callers skip that preset.
struct Load
{
    bool known = false;
    bool fits = false;
    double cpu = 0;    // encoding's share of all processors
    double device = 0; // a hardware encoder's share of its own capacity
    double cost = 0;   // processors the views keep busy (for ordering)
};

double pixelRate(const QList<CapacityView> &views)
{
    // Pixels per second over all views, a view without a frame rate counting at take::frameRate.
    // For example, two 1280x720 views at 30 give 55,296,000.
    double rate = 0;
    for (const CapacityView &view : views)
        rate += pixels(view.size) * (view.fps > 0 ? view.fps : take::frameRate);
    return rate;
}

// views, a choice among measuredViews (the views open when the load was
// measured), at preset.
Load loadOf(const QList<CapacityView> &views, const QString &preset,
            const CapacityMeasurement &measurement, double measuredRate)
{
    const EncoderThroughputTable &table = measurement.table;
    const int cores = std::max(1, table.cores);
    // Threads per encoder when all views encode at once, e.g. 8 cores and 3 views give 2.
    const int threads = encoderThreads(cores, int(views.size()));
    Load load;
    bool eachFits = true;
    for (const CapacityView &view : views) {
        const std::optional<EncoderThroughput> cell = table.at(preset, view.size);
        if (!cell)
            return {};
        const double fps = view.fps > 0 ? view.fps : take::frameRate;
        // For example, 30 fps at 0.02 processor seconds per frame keeps 0.6 of one processor busy.
        const double busy = fps * cell->cpuSecondsPerFrame; // processors
        load.cost += busy;
        load.cpu += busy / cores;
        // A hardware encoder adds each view's frame rate against the measured rate into device,
        // besides the processor time already counted.
        if (table.hardware) {
            if (cell->framesPerSecond <= 0)
                return {};
            load.device += fps / cell->framesPerSecond;
        } else if (busy > threads * capacityBudget) {
            // One encoder uses at most its own threads, however many
            // processors are idle.
            eachFits = false;
        }
    }
    load.known = true;
    // Capture and previews cost about what the pixels they move do.
    const double capture =
        measuredRate > 0 ? measurement.captureLoad * pixelRate(views) / measuredRate : 0;
    // Fitting needs each software encoder within its own threads, the processor total with the
    // other and capture load within the budget, and a device within it too. For example, 0.06 +
    // 0.12 + 0.62 = 0.80 fits under 0.85.
    load.fits = eachFits && measurement.otherLoad + capture + load.cpu <= capacityBudget &&
                load.device <= capacityBudget;
    return load;
}

// The largest number of views, the cheapest first, that fit at preset.
int viewsThatFit(QList<CapacityView> views, const QString &preset,
                 const CapacityMeasurement &measurement, double measuredRate)
{
    // Views are ordered by their own cost at preset, equal costs keeping their order, so the
    // prefixes tried below are the k cheapest.
    std::stable_sort(views.begin(), views.end(), [&](const CapacityView &a, const CapacityView &b) {
        return loadOf({a}, preset, measurement, measuredRate).cost <
               loadOf({b}, preset, measurement, measuredRate).cost;
    });
    // Counts are tried from all views down to one and the first that fits is returned, or 0 when
    // not even the cheapest view fits.
    for (qsizetype k = views.size(); k >= 1; --k) {
        if (loadOf(views.first(k), preset, measurement, measuredRate).fits)
            return int(k);
    }
    return 0;
}

QList<CapacityView> atMost(const QList<CapacityView> &views, const QString &label)
{
    QList<CapacityView> capped;
    for (const CapacityView &view : views) {
        // Views above label become label's size at their own frame rate; views at or below it stay
        // as they are.
        if (resolutionRank(view.resolution) > resolutionRank(label))
            capped.append({label, capacityViewSize(label), view.fps});
        else
            capped.append(view);
    }
    return capped;
}

QString warningText(const QList<CapacityView> &views, const QString &preset,
                    const CapacityMeasurement &measurement)
{
    const qsizetype n = views.size();
    // The rate of all the views is the one the capture load is scaled from, so fewer or smaller
    // candidates below cost less capture.
    const double measuredRate = pixelRate(views);
    const QString subject = QStringLiteral("This computer may not keep up with ") + viewsText(n) +
                            QStringLiteral(" at ") + labelsText(views);

    // Fewer views at their own sizes.
    QString fewer;
    if (n > 1) {
        const int k = viewsThatFit(views, preset, measurement, measuredRate);
        if (k > 0) {
            bool oneSize = true;
            for (const CapacityView &view : views)
                oneSize = oneSize && view.resolution == views.first().resolution;
            // With one label for all views this gives e.g. "1080p on two views"; with mixed
            // labels, "on two views".
            fewer = oneSize ? views.first().resolution + QStringLiteral(" on ") + viewsText(k)
                            : QStringLiteral("on ") + viewsText(k);
        }
    }
    // Every view at a smaller size: the largest one that fits.
    QString smaller;
    int largest = 0;
    for (const CapacityView &view : views)
        largest = std::max(largest, resolutionRank(view.resolution));
    // Every ladder size below the largest view's is tried, the next smaller first, and the first
    // where all views capped at it fit is kept.
    for (int rank = largest - 1; rank >= 0; --rank) {
        const QString label = take::resolutionLadder[std::size_t(rank)].label;
        if (loadOf(atMost(views, label), preset, measurement, measuredRate).fits) {
            if (n == 1)
                smaller = QStringLiteral("it at ") + label;
            else if (n == 2)
                smaller = label + QStringLiteral(" on both");
            else
                smaller = label + QStringLiteral(" on all ") + countWord(n);
            break;
        }
    }
    // With both suggestions: "...: record 1080p on two views, or 720p on all three."
    if (!fewer.isEmpty() && !smaller.isEmpty())
        return subject + QStringLiteral(": record ") + fewer + QStringLiteral(", or ") + smaller +
               QLatin1Char('.');
    // Only one of the two is non-empty, so concatenating them gives just that one.
    if (!fewer.isEmpty() || !smaller.isEmpty())
        return subject + QStringLiteral(": record ") + fewer + smaller + QLatin1Char('.');
    // Fewer views, and smaller.
    const QString smallest = take::resolutionLadder.front().label;
    // This needs more than one view and a view above the smallest size; otherwise one view at the
    // smallest size was already tried above.
    if (largest > 0 && n > 1) {
        const int k = viewsThatFit(atMost(views, smallest), preset, measurement, measuredRate);
        if (k > 0)
            return subject + QStringLiteral(": record ") + smallest + QStringLiteral(" on ") +
                   viewsText(k) + QLatin1Char('.');
    }
    return subject + QStringLiteral(", nor with one view at ") + smallest +
           QStringLiteral(": close other programs before recording.");
}

} // namespace

// Presets are deduplicated and ordered as in presetOrder. A name not in it, such as a hardware
// encoder's empty preset, gets index -1 and sorts first.
QStringList EncoderThroughputTable::presets() const
{
    QStringList list;
    for (const EncoderThroughput &cell : cells) {
        if (!list.contains(cell.preset))
            list.append(cell.preset);
    }
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return presetOrder.indexOf(a) < presetOrder.indexOf(b);
    });
    return list;
}

std::optional<EncoderThroughput> EncoderThroughputTable::at(const QString &preset, QSize size) const
{
    const EncoderThroughput *nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const EncoderThroughput &cell : cells) {
        // The check !(x > 0) also skips a NaN processor time.
        if (cell.preset != preset || cell.size.isEmpty() || !(cell.cpuSecondsPerFrame > 0))
            continue;
        // Nearness is the absolute log of the pixel ratio, so twice and half the pixels are
        // equally far.
        const double distance = std::abs(std::log(pixels(size) / pixels(cell.size)));
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &cell;
        }
    }
    if (!nearest)
        return std::nullopt;
    // The cell is scaled linearly by pixels. For example, 1920x1080 at 0.02 s per frame, asked at
    // 3840x2160, gives 0.08 s and a quarter of the frames per second.
    const double ratio = pixels(size) / pixels(nearest->size);
    EncoderThroughput scaled = *nearest;
    scaled.size = size;
    scaled.cpuSecondsPerFrame *= ratio;
    scaled.framesPerSecond /= ratio;
    return scaled;
}

QSize capacityViewSize(const QString &resolution)
{
    return take::resolutionSize(resolution);
}

int encoderThreads(int cores, int encoders)
{
    // For example, 8 cores and 3 encoders give 2 threads, 16 cores and 1 encoder the cap of 4, and
    // more encoders than cores give 1.
    return std::clamp(std::max(1, cores) / std::max(1, encoders), 1, 4);
}

CapacityEstimate estimateCapacity(const QList<CapacityView> &views,
                                  const CapacityMeasurement &measurement)
{
    CapacityEstimate estimate;
    estimate.otherLoad = measurement.otherLoad;
    estimate.captureLoad = measurement.captureLoad;
    // An empty table leaves fits false with no preset and no warning.
    if (views.isEmpty()) {
        estimate.fits = true;
        return estimate;
    }
    const QStringList presets = measurement.table.presets();
    if (presets.isEmpty())
        return estimate;
    bool evaluated = false;
    // The slowest preset that fits is returned. When none fits, preset and encodeShare are those
    // of the last known one, the fastest measured, and the warning is built for it.
    for (const QString &preset : presets) {
        const Load load = loadOf(views, preset, measurement, pixelRate(views));
        if (!load.known)
            continue;
        evaluated = true;
        estimate.preset = preset;
        estimate.encodeShare = std::max(load.cpu, load.device);
        if (load.fits) {
            estimate.fits = true;
            return estimate;
        }
    }
    if (!views.isEmpty() && evaluated)
        estimate.warning = warningText(views, estimate.preset, measurement);
    return estimate;
}

LogoFollowEstimate estimateLogoFollow(const QList<CapacityView> &logoViews,
                                      const CapacityEstimate &estimate,
                                      const CapacityMeasurement &measurement)
{
    LogoFollowEstimate follow;
    const EncoderThroughputTable &table = measurement.table;
    const int cores = std::max(1, table.cores);
    if (!table.hardware) {
        for (const CapacityView &view : logoViews) {
            // Each software view adds its ultrafast cost times logoFollowCost over cores, e.g. 30
            // × 0.0032 × 3.3 / 2 ≈ 0.158. With a hardware table, share stays 0.
            if (const auto cell = table.at(QStringLiteral("ultrafast"), view.size))
                follow.share += (view.fps > 0 ? view.fps : take::frameRate) *
                                cell->cpuSecondsPerFrame * logoFollowCost / cores;
        }
    }
    // The share left is never below 0, e.g. 1 - 0.06 - 0.12 - 0.62 = 0.20.
    follow.left =
        std::max(0.0, 1.0 - estimate.otherLoad - estimate.captureLoad - estimate.encodeShare);
    // Nothing measured (no preset and nothing to warn about): the lowest
    // priority keeps capture first all the same.
    const bool measured = !estimate.preset.isEmpty() || !estimate.warning.isEmpty();
    follow.room = estimate.fits || !measured;
    const auto percent = [](double share) {
        // For example, 0.624 becomes "62%".
        return QString::number(qRound(share * 100)) + QLatin1Char('%');
    };
    follow.logText = QStringLiteral("Logos while recording: ") + viewsText(logoViews.size()) +
                     QStringLiteral(" at ") + labelsText(logoViews) +
                     QStringLiteral(" need about ") + percent(follow.share) +
                     QStringLiteral(" of this computer; recording leaves ") + percent(follow.left) +
                     QStringLiteral(": ") +
                     (follow.room ? QStringLiteral("burned in while recording")
                                  : QStringLiteral("burned in after the take"));
    return follow;
}

QString capacityLogText(const QList<CapacityView> &views, const CapacityMeasurement &measurement,
                        const CapacityEstimate &estimate)
{
    const auto percent = [](double share) {
        return QString::number(qRound(share * 100)) + QLatin1Char('%');
    };
    QString encoder = measurement.table.encoder;
    // The preset is appended only when the estimate has one, e.g. "x264enc ultrafast".
    if (!estimate.preset.isEmpty())
        encoder += QLatin1Char(' ') + estimate.preset;
    return QStringLiteral("Capacity: ") + viewsText(views.size()) + QStringLiteral(" at ") +
           labelsText(views) + QStringLiteral(" need about ") + percent(estimate.encodeShare) +
           QStringLiteral(" of this computer with ") + encoder +
           QStringLiteral(", beside capture and previews ") + percent(estimate.captureLoad) +
           QStringLiteral(" and other programs ") + percent(estimate.otherLoad) +
           QStringLiteral(" (measured): ") +
           (estimate.fits ? QStringLiteral("fits") : QStringLiteral("may not keep up"));
}

} // namespace orvendel
