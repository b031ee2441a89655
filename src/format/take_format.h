// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What every take holds and how its files are named: the facts that the
// recorder, the log, the manifest, recovery and the logo export must agree
// on. Each is defined once here; a copy elsewhere is a fault waiting for a
// change that reaches only one of them.

#include <QLatin1StringView>
#include <QSize>
#include <QString>
#include <QStringView>

#include <array>

namespace orvendel::take {

// Every file of a take is recorded at this rate.
inline constexpr int frameRateN = 30;
inline constexpr int frameRateD = 1;
inline constexpr double frameRate = double(frameRateN) / frameRateD;

// The sizes a take records at, smallest first, with the labels the window,
// the scene file and the log use for them.
struct Resolution
{
    QLatin1StringView label;
    QSize size;
    // What a view's status says of it ("Ready · 4K (3840 × 2160)").
    QLatin1StringView statusLabel;
};
inline constexpr std::array<Resolution, 3> resolutionLadder = {{
    {QLatin1StringView("720p"), QSize(1280, 720), QLatin1StringView("720p")},
    {QLatin1StringView("1080p"), QSize(1920, 1080), QLatin1StringView("1080p")},
    {QLatin1StringView("4K"), QSize(3840, 2160), QLatin1StringView("4K (3840 \xD7 2160)")},
}};
// The label a take starts with and that anything unknown falls back to.
inline constexpr QLatin1StringView defaultResolutionLabel("720p");

// Whether label names a step of the ladder (exactly, as a scene stores it).
bool isResolutionLabel(QStringView label);
// The picture size of label; the default resolution's for anything unknown.
QSize resolutionSize(QStringView label);
// The label of size; the default resolution's for a size off the ladder.
QString resolutionLabel(QSize size);
// The status label of size, likewise.
QString resolutionStatusLabel(QSize size);

// The names inside a take folder.
inline constexpr QLatin1StringView takeFolderPrefix("Orvendel_");
inline constexpr QLatin1StringView movieExtension(".mov");
inline constexpr QLatin1StringView manifestFileName("Take.json");
inline constexpr QLatin1StringView logFileName("RecordingLog.txt");
inline constexpr QLatin1StringView originalsFolderName("Originals");
// The logo each file is due, kept in the take for recovery.
inline constexpr QLatin1StringView logosFolderName(".logos");
// Where an interrupted file is kept once recovery has finished it.
inline constexpr QLatin1StringView interruptedSuffix(".interrupted.mov");

// The log's last line, written when a take ends. Recovery reads a take whose
// log ends with none of them as cut short, so the writer and the reader must
// use these and nothing else.
inline constexpr QLatin1StringView logEndedSaved("All perspective files saved.");
inline constexpr QLatin1StringView logEndedWithWarnings("Take ended with warnings/errors.");
// Followed by the moment, e.g. "Take was interrupted at 2026-12-15 10:00:00".
inline constexpr QLatin1StringView logInterruptedPrefix("Take was interrupted at ");

// Whether text (a log line without its time stamp) closes a take's log.
bool isClosingLogLine(QStringView text);

} // namespace orvendel::take
