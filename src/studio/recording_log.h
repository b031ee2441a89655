// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recording/file_summary.h"

#include <QDateTime>
#include <QString>

namespace orvendel {

// The timestamp of every log line and of the manifest: UTC, whole seconds,
// YYYY-MM-DDTHH:MM:SSZ.
QString takeTimestamp(const QDateTime &moment);

// The two header lines of "RecordingLog.txt", each ending in a line feed.
// An empty version is written as "unknown".
QString recordingLogHeader(const QString &shortVersion, const QString &timestamp);

// Appends text to an existing file: opens it, writes at its end, closes it.
// A file that is missing or cannot be opened is left alone (never created);
// write errors are ignored. Nothing is buffered between calls.
void appendToExistingFile(const QString &path, const QByteArray &bytes);

// The log's line about a finished file (after the view name): "600 frames
// written of 600 expected, 0 repeated, 0 dropped, longest gap 33 ms; start
// timecode 18:37:25:06"; repeats held as longer showings are told in
// brackets: "120 frames written of 450 expected, 340 repeated (330 held), …".
QString fileSummaryLogText(const FileSummary &summary);

} // namespace orvendel
