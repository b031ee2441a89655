// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"

#include <QFlags>
#include <QObject>
#include <QString>

namespace orvendel {

class Recorder;

// One perspective view: what the user set up for it and what it is doing.
// The studio keeps five of them in its ViewModel and writes them only through
// the model's update path.
struct View
{
    Q_GADGET

public:
    // What a view is doing, beside its state text.
    enum Status {
        ViewInactive,    // no session: not selected, or set up and not opened
        ViewOpening,     // its source is being opened
        ViewReady,       // preview running
        ViewUnavailable, // its source could not be opened
        ViewStarting,    // the file is about to be written
        ViewRecording,   // the file is being written
        ViewFinalizing,  // the file stopped; its outcome follows
        ViewSourceError, // its source failed
        ViewAddingLogo,  // the logo is being burned in
        ViewSaved,       // the file is complete
        ViewFailed,      // the file did not end as asked
    };
    Q_ENUM(Status)

    // The parts of a view that are announced separately, in the order in
    // which a write of several parts announces them.
    enum class Field {
        source = 0x01,
        microphone = 0x02,
        viewName = 0x04,
        logo = 0x08,
        resolution = 0x10,
        state = 0x20, // the state text and the status together
        interruption = 0x40,
        preview = 0x80,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    QString sourceID; // a camera's unique ID or "screen:<display>"; empty: Off
    QString micID;    // empty: no audio
    QString viewName; // as typed; see Studio::viewName for the name files get
    QString resolution = QStringLiteral("720p");
    LogoOverlay logo;
    QString stateText = QStringLiteral("Not selected");
    Status status = ViewInactive;
    QString interruption; // the warning under the state; empty: none
    // The recorder whose picture and levels the card shows while previews
    // run; owned by the studio's preview recorders.
    Recorder *preview = nullptr;

    bool operator==(const View &other) const = default;

    // The parts in which two views differ.
    static Fields difference(const View &a, const View &b);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(View::Fields)

} // namespace orvendel
