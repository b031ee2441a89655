// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_handles.h"

namespace orvendel {

class PortalScreenCast;

// A pipewiresrc reading the stream the desktop portal handed over: on the
// portal's PipeWire connection (pipewiresrc takes its own duplicate of the
// descriptor), from the stream's node. Returns a new element owned by the
// caller, or null when GStreamer's PipeWire plugin is missing.
//
// The source delivers the compositor's pictures as they come: compositors
// send a picture when the screen changes, at a variable rate. The last one
// is sent again while the screen stands still (every 20 ms), so that the
// constant frame rate further down always has a picture to repeat.
GstElementPtr makePipeWireScreenSource(const PortalScreenCast &cast, const char *name);

// Converts each picture of the source once. The conversion runs from first
// (its sink pad, right after the source) to last (its source pad); a
// picture the source sends again while the screen stands still does not go
// through it again: the conversion's last picture goes on in its place, with
// the repeat's time stamp. A still screen then costs next to nothing, and
// everything after the conversion (the constant frame rate, the files) sees
// the same pictures at the same times as before.
//
// A repeat is told by its memory: pipewiresrc sends the same buffer again
// (or a copy sharing its memory), while each new picture comes in memory of
// its own. The counts go to the log when the pipeline is taken down.
void convertEachPictureOnce(GstElement *first, GstElement *last);

// Keeps the source on the format it first negotiated: next, the element
// linked after it, no longer passes requests to negotiate again upstream.
// Adding or removing a branch of a tee further down (a file starting or
// ending) sends one, and pipewiresrc then negotiates its stream again while
// PipeWire takes back the buffers it lent: the converter still reading the
// last picture reads unmapped memory.
void keepPipeWireFormat(GstElement *next);

} // namespace orvendel
