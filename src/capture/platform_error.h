// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

namespace orvendel {

// The one error of the capture layer: what went wrong (kind, which the
// recorder's logic acts on) and the texts that reach the log and the window.
// An error GStreamer told keeps what GStreamer reports of it (its GError's
// domain and code, the element that posted it, the debug detail) and shows
// it in the description, where users and developers read it in take logs;
// the session's own errors are told in plain words only.
struct PlatformError
{
    enum class Kind {
        gstreamer,       // told by a GStreamer element: see reported
        formatChanged,   // a source changed its format; the file was ended cleanly there
        noMediaWritten,  // the file ended before any picture was written
        recordingFailed, // the file could not be started or finished
        sourceFailed,    // a device or screen could not be opened, or went away
        refused,         // a configuration step was refused: a user-facing text only
    };

    // What GStreamer reports of an error besides its message: the GError's
    // domain as GLib names it ("gst-resource-error-quark"), its code and the
    // code's name in that domain ("not-found"; empty outside GStreamer's own
    // domains), the element that posted it, and the debug detail.
    struct GStreamerReport
    {
        QString domain;
        int code = 0;
        QString codeName;
        QString element;
        QString debug;
    };

    Kind kind = Kind::gstreamer;
    QString message;                         // what went wrong: the user-facing text
    std::optional<GStreamerReport> reported; // for Kind::gstreamer
    // One line for take logs and cards: the message, then what GStreamer
    // reported in brackets: "Could not open file for writing. [element sink,
    // gst-resource-error-quark code 6 (open-write); debug: …]". The session's
    // own errors: the message alone.
    QString description;
    // For an error at the end of a file: whether the file is nevertheless complete.
    std::optional<bool> fileComplete;

    // An error a GStreamer element told. Line breaks in the message and the
    // debug detail become spaces: a take log has one line per entry.
    static PlatformError fromGStreamer(const QString &message, GStreamerReport report);
    // An error the capture session tells itself.
    static PlatformError session(Kind kind, const QString &message);
    // A refused step: the text is both description and user-facing text.
    static PlatformError refusal(const QString &message);
};

} // namespace orvendel
