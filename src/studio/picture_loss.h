// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recording/file_summary.h"

#include <QList>
#include <QString>

namespace orvendel {

// How the studio words a view's lost pictures; whether it lost any is
// fileKeptUp()'s verdict (recording/file_summary.h).

// "36 of 450 pictures repeated", "36 of 450 pictures repeated, 12 dropped,
// 20 missing", "20 of 450 pictures missing"; empty when nothing was lost.
QString pictureLossText(const FileSummary &summary);

// The card's live warning while a view loses frames, and once it has lost
// some (after it kept up again, or after its file ended).
QString losingFramesWarning();
QString lostFramesWarning();
bool isFramesWarning(const QString &interruption);

// The status line while views lose frames: "Screen is losing frames: …",
// "C2 and Screen are losing frames: …". views are in view order; not empty.
QString losingFramesMessage(const QList<QString> &views);

// "C2", "C2 and Screen", "C1, C2 and Screen".
QString joinedViewNames(const QList<QString> &views);

} // namespace orvendel
