// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recording/file_summary.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace orvendel {

// One report of a recorder about its view. The kind decides what the studio
// does with it; the text is what the view shows and the take's log records.
struct RecorderEvent
{
    Q_GADGET

public:
    enum class Kind {
        recording,      // the file is being written
        captureEnded,   // the file stopped being written; its outcome follows
        saved,          // the file is complete
        failed,         // the file could not be completed
        sourceError,    // the camera or display failed (done when no file was in progress)
        unexpectedSize, // a 4K file could not be confirmed at 4K; the file is kept
        losingFrames,   // while recording: the file is losing pictures (repeated or dropped)
        keepingUp,      // while recording: the file keeps up again after losingFrames
    };
    Q_ENUM(Kind)

    Kind kind = Kind::failed;
    QString text;
    // The last report of this file (or of the session, when none was being written).
    bool done = false;
    // With the last report of a written file: what the file holds.
    std::optional<FileSummary> summary = std::nullopt;

    friend bool operator==(const RecorderEvent &, const RecorderEvent &) = default;
};

} // namespace orvendel

Q_DECLARE_METATYPE(orvendel::RecorderEvent)
