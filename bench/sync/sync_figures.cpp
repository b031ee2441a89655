// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync_figures.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvendel {

namespace {

// Seconds in a day, the step by which a start timecode is moved to sit next to the reference when
// files straddle midnight.
constexpr double day = 24 * 3600;
// Marks come a second apart: anything within this belongs to one mark.
constexpr double sameMark = 0.5;
// A beep belongs to the flash nearest to it within this.
constexpr double samePair = 0.25;

// The signed value of largest magnitude.
double worstOf(const std::vector<double> &values)
{
    // Starting at zero makes an empty list give 0, and the strict comparison keeps the earlier of
    // two values with equal magnitude.
    double worst = 0;
    for (double v : values) {
        if (std::abs(v) > std::abs(worst))
            worst = v;
    }
    return worst;
}

// Signed milliseconds with one decimal: 0.0123 gives "+12.3 ms", and zero also gets the plus sign,
// while negatives carry their own minus from the number.
QString milliseconds(double seconds)
{
    return QStringLiteral("%1%2 ms")
        .arg(seconds >= 0 ? QStringLiteral("+") : QString())
        .arg(seconds * 1000, 0, 'f', 1);
}

} // namespace

// Works in two passes: per file, each beep is paired with its nearest flash to measure sound
// against picture; then every file's flashes are moved onto one timeline by its start timecode,
// sorted, and grouped into marks whose spread across files is measured.
SyncFigures measureSync(const QList<MovieMarks> &movies)
{
    SyncFigures figures;
    std::optional<double> reference; // the first timecode: day wraps are taken from it
    struct Flash
    {
        double time;
        // Index into movies, later used to index the per-mark seen flags.
        int file;
    };
    std::vector<Flash> flashes;

    for (int f = 0; f < movies.size(); ++f) {
        const MovieMarks &movie = movies[f];
        SyncFigures::File file;
        file.name = QFileInfo(movie.path).fileName();
        file.frames = movie.frames;
        file.flashes = int(movie.flashes.size());
        file.beeps = int(movie.beeps.size());
        if (!movie.error.isEmpty())
            figures.problems.append(file.name + QStringLiteral(": ") + movie.error);
        if (movie.timecode)
            file.timecode = movie.timecode->text();
        // The rate comes from the first file that has a nonzero one; a later file that differs by
        // more than 1e-6 is reported, but the first rate stays in use.
        if (figures.frameRate == 0)
            figures.frameRate = movie.frameRate;
        else if (movie.frameRate > 0 && std::abs(movie.frameRate - figures.frameRate) > 1e-6)
            figures.problems.append(file.name + QStringLiteral(": another frame rate"));

        // Sound against picture inside the file: the timecode cancels out.
        for (double beep : movie.beeps) {
            // Sound beyond the last picture (a source that fell behind) has
            // nothing to pair with.
            const double halfFrame = movie.frameRate > 0 ? 0.5 / movie.frameRate : 0;
            // Half a frame of slack: at 30 fps that is about 0.0167 s, so with videoEnd 10.0 a
            // beep at 9.99 is counted here, not paired and not reported as a problem.
            if (beep + halfFrame >= movie.videoEnd) {
                ++file.beepsPastPicture;
                continue;
            }
            // With no flashes this returns end, and the beep is reported below as having no flash.
            auto nearest = std::min_element(
                movie.flashes.begin(), movie.flashes.end(),
                [beep](double a, double b) { return std::abs(a - beep) < std::abs(b - beep); });
            // A beep at 3.012 s with its nearest flash at 3.000 s gives an offset of +0.012; a
            // nearest flash more than 0.25 s away is reported instead.
            if (nearest != movie.flashes.end() && std::abs(*nearest - beep) <= samePair)
                file.offsets.push_back(beep - *nearest);
            else
                figures.problems.append(
                    QStringLiteral("%1: beep at %2 s without a flash").arg(file.name).arg(beep));
        }
        // Offsets follow the order of movie.beeps, so drift is the last paired beep's offset minus
        // the first's.
        if (!file.offsets.empty()) {
            file.meanOffset = std::accumulate(file.offsets.begin(), file.offsets.end(), 0.0) /
                              double(file.offsets.size());
            file.worstOffset = worstOf(file.offsets);
            file.drift = file.offsets.back() - file.offsets.front();
        }
        figures.files.push_back(file);

        // A file without a timecode is still listed, but it adds no flashes, and since fileCount
        // counts every movie, no group can then reach every file and all groups end up partial.
        if (!movie.timecode)
            continue;
        double start = movie.timecode->seconds();
        if (!reference)
            reference = start;
        // Files that straddle midnight: keep them next to the first.
        start += std::round((*reference - start) / day) * day;
        for (double flash : movie.flashes)
            flashes.push_back({start + flash, f});
    }

    // Flashes of all files on the take's timeline, grouped into marks.
    std::sort(flashes.begin(), flashes.end(),
              [](const Flash &a, const Flash &b) { return a.time < b.time; });
    const int fileCount = int(movies.size());
    // Groups chain on the gap to the previous flash, so a group can span more than half a second
    // when flashes keep arriving less than 0.5 s apart.
    for (size_t i = 0; i < flashes.size();) {
        size_t j = i + 1;
        while (j < flashes.size() && flashes[j].time - flashes[j - 1].time < sameMark)
            ++j;
        std::vector<bool> seen(size_t(fileCount), false);
        int files = 0;
        bool repeated = false;
        for (size_t k = i; k < j; ++k) {
            if (seen[size_t(flashes[k].file)])
                repeated = true;
            else
                ++files;
            seen[size_t(flashes[k].file)] = true;
        }
        // A group with two flashes from one file is reported and then counted neither as a mark
        // nor as a partial mark.
        if (repeated) {
            figures.problems.append(
                QStringLiteral("two flashes of one file within %1 s at %2 s of the day")
                    .arg(sameMark)
                    .arg(flashes[i].time, 0, 'f', 3));
        }
        if (files == fileCount && !repeated) {
            // The time from earliest to latest flash in frames: 0.02 s at 30 fps gives a spread of
            // 0.6.
            const double spread = (flashes[j - 1].time - flashes[i].time) * figures.frameRate;
            figures.marks.push_back({flashes[i].time, files, spread});
            figures.worstSpread = std::max(figures.worstSpread, spread);
        } else if (!repeated) {
            ++figures.partialMarks;
        }
        i = j;
    }

    // Files without paired beeps keep zero offsets and drift, so they never become the worst.
    for (const SyncFigures::File &file : figures.files) {
        if (std::abs(file.worstOffset) > std::abs(figures.worstOffset))
            figures.worstOffset = file.worstOffset;
        if (std::abs(file.drift) > std::abs(figures.worstDrift))
            figures.worstDrift = file.drift;
    }
    return figures;
}

QStringList missedGoals(const SyncFigures &figures, const SyncGoals &goals)
{
    // Every problem found while measuring counts as a missed goal, so any problem alone makes the
    // goals fail.
    QStringList missed = figures.problems;
    if (int(figures.marks.size()) < goals.minimumMarks)
        missed.append(QStringLiteral("%1 marks in every file, fewer than %2")
                          .arg(figures.marks.size())
                          .arg(goals.minimumMarks));
    int audioFiles = 0;
    for (const SyncFigures::File &file : figures.files) {
        // Only files with beeps are held to the offset, drift and pair goals; a file whose beeps
        // all fall past its picture has no offsets and fails on minimumPairs.
        if (file.beeps == 0)
            continue;
        ++audioFiles;
        if (std::abs(file.worstOffset) > goals.offset)
            missed.append(QStringLiteral("%1: sound against picture %2, beyond %3 ms")
                              .arg(file.name, milliseconds(file.worstOffset))
                              .arg(goals.offset * 1000));
        if (std::abs(file.drift) > goals.drift)
            missed.append(QStringLiteral("%1: drift %2, beyond %3 ms")
                              .arg(file.name, milliseconds(file.drift))
                              .arg(goals.drift * 1000));
        if (int(file.offsets.size()) < goals.minimumPairs)
            missed.append(QStringLiteral("%1: %2 beeps paired with flashes, fewer than %3")
                              .arg(file.name)
                              .arg(file.offsets.size())
                              .arg(goals.minimumPairs));
    }
    // Checked after the loop, so it catches takes where no file, or too few files, recorded sound.
    if (audioFiles < goals.minimumAudioFiles)
        missed.append(QStringLiteral("%1 files with beeps, fewer than %2")
                          .arg(audioFiles)
                          .arg(goals.minimumAudioFiles));
    // Compared in frames, and it uses only the marks every file showed.
    if (figures.worstSpread > goals.spread)
        missed.append(QStringLiteral("flash spread %1 frames, beyond %2")
                          .arg(figures.worstSpread, 0, 'f', 2)
                          .arg(goals.spread));
    return missed;
}

QString describe(const SyncFigures &figures, const SyncGoals &goals)
{
    QString text;
    // A negative field width left-aligns the text columns and a positive width right-aligns the
    // number columns, so the header lines up with the rows below.
    text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                .arg(QStringLiteral("file"), -20)
                .arg(QStringLiteral("timecode"), -12)
                .arg(QStringLiteral("frames"), 6)
                .arg(QStringLiteral("flashes"), 7)
                .arg(QStringLiteral("beeps"), 5)
                .arg(QStringLiteral("A/V mean"), 10)
                .arg(QStringLiteral("A/V worst"), 10)
                .arg(QStringLiteral("drift"), 10);
    for (const SyncFigures::File &file : figures.files) {
        // Sound here means paired beeps, not beeps; a file whose beeps never paired shows dashes.
        const bool sound = !file.offsets.empty();
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                    .arg(file.name, -20)
                    .arg(file.timecode, -12)
                    .arg(file.frames, 6)
                    .arg(file.flashes, 7)
                    .arg(file.beeps, 5)
                    .arg(sound ? milliseconds(file.meanOffset) : QStringLiteral("-"), 10)
                    .arg(sound ? milliseconds(file.worstOffset) : QStringLiteral("-"), 10)
                    .arg(sound ? milliseconds(file.drift) : QStringLiteral("-"), 10);
    }
    for (const SyncFigures::File &file : figures.files) {
        if (file.beepsPastPicture > 0)
            text += QStringLiteral("  %1: %2 beeps after its last picture (the picture fell "
                                   "behind)\n")
                        .arg(file.name)
                        .arg(file.beepsPastPicture);
    }
    text += QStringLiteral("flash spread per mark across %1 files, in frames:")
                .arg(figures.files.size());
    for (const SyncFigures::Mark &mark : figures.marks)
        text += QStringLiteral(" %1").arg(mark.spread, 0, 'f', 2);
    // Partial marks are groups missing some file, counted apart from marks that repeat a file.
    text += QStringLiteral("\n  %1 marks in every file, %2 in only some (at the edges)\n")
                .arg(figures.marks.size())
                .arg(figures.partialMarks);
    text += QStringLiteral("goal A/V within ±%1 ms: worst %2\n")
                .arg(goals.offset * 1000)
                .arg(milliseconds(figures.worstOffset));
    text += QStringLiteral("goal flash spread <= %1 frame: worst %2 frames\n")
                .arg(goals.spread)
                .arg(figures.worstSpread, 0, 'f', 2);
    text += QStringLiteral("goal drift within %1 ms: worst %2\n")
                .arg(goals.drift * 1000)
                .arg(milliseconds(figures.worstDrift));
    // Reuses missedGoals so the table's verdict and the returned list of missed goals always
    // agree.
    const QStringList missed = missedGoals(figures, goals);
    text += missed.isEmpty() ? QStringLiteral("every goal met\n")
                             : QStringLiteral("NOT MET:\n  ") +
                                   missed.join(QStringLiteral("\n  ")) + QLatin1Char('\n');
    return text;
}

} // namespace orvendel
