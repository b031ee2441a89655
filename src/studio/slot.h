#pragma once

#include "logo/logo_overlay.h"

#include <QFlags>
#include <QObject>
#include <QString>

namespace orvendel {

class Recorder;

// One perspective slot: what the user set up for it and what it is doing.
// The studio keeps five of them in its SlotModel and writes them only through
// the model's update path.
struct Slot
{
    Q_GADGET

public:
    // What a slot is doing, beside its state text.
    enum Status {
        SlotInactive,    // no session: not selected, or set up and not opened
        SlotOpening,     // its source is being opened
        SlotReady,       // preview running
        SlotUnavailable, // its source could not be opened
        SlotStarting,    // the file is about to be written
        SlotRecording,   // the file is being written
        SlotFinalizing,  // the file stopped; its outcome follows
        SlotSourceError, // its source failed
        SlotAddingLogo,  // the logo is being burned in
        SlotSaved,       // the file is complete
        SlotFailed,      // the file did not end as asked
    };
    Q_ENUM(Status)

    // The parts of a slot that are announced separately, in the order in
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
    Status status = SlotInactive;
    QString interruption; // the warning under the state; empty: none
    // The recorder whose picture and levels the card shows while previews
    // run; owned by the studio's preview recorders.
    Recorder *preview = nullptr;

    bool operator==(const Slot &other) const = default;

    // The parts in which two slots differ.
    static Fields difference(const Slot &a, const Slot &b);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Slot::Fields)

} // namespace orvendel
