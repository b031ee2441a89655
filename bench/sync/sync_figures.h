// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "movie_marks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvendel {

// How well the movies of one take line up, measured on their content.
struct SyncFigures
{
    struct File
    {
        QString name;
        QString timecode;
        qint64 frames = 0;
        int flashes = 0;
        int beeps = 0;
        int beepsPastPicture = 0; // beeps where the file has no picture
        // Sound minus picture, in seconds, per mark with both (positive:
        // the beep comes after its flash). Empty without audio.
        std::vector<double> offsets;
        double meanOffset = 0;
        double worstOffset = 0; // the offset of largest magnitude
        double drift = 0;       // last offset minus first
    };
    struct Mark
    {
        double time = 0;   // on the take's timeline, earliest file
        int files = 0;     // files that show it
        double spread = 0; // latest minus earliest, in frames
    };

    std::vector<File> files;
    std::vector<Mark> marks; // those every file shows
    int partialMarks = 0;    // shown by only some files (at a take's edges)
    double frameRate = 0;
    double worstOffset = 0;
    double worstSpread = 0;
    double worstDrift = 0;
    // What makes the figures untrustworthy: unreadable files, missing
    // timecodes, marks that do not pair up.
    QStringList problems;
};

struct SyncGoals
{
    double offset = 0.010; // |sound - picture| in every file, seconds
    double spread = 1.0;   // across files, frames
    double drift = 0.005;  // last offset against the first, seconds
    int minimumMarks = 3;  // marks every file must show
    int minimumPairs = 3;  // beeps paired with flashes, in every file with sound
    int minimumAudioFiles = 1;
};

SyncFigures measureSync(const QList<MovieMarks> &movies);

// The goals not met, one text each; empty when every goal is met.
QStringList missedGoals(const SyncFigures &figures, const SyncGoals &goals = {});

// The figures as a table for a terminal.
QString describe(const SyncFigures &figures, const SyncGoals &goals = {});

} // namespace orvendel
