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
// is sent again while the screen stands still, so that the constant frame
// rate further down always has a picture to repeat.
GstElementPtr makePipeWireScreenSource(const PortalScreenCast &cast, const char *name);

// Keeps the source on the format it first negotiated: next, the element
// linked after it, no longer passes requests to negotiate again upstream.
// Adding or removing a branch of a tee further down (a file starting or
// ending) sends one, and pipewiresrc then negotiates its stream again while
// PipeWire takes back the buffers it lent: the converter still reading the
// last picture reads unmapped memory.
void keepPipeWireFormat(GstElement *next);

} // namespace orvendel
