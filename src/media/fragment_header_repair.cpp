// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/fragment_header_repair.h"

#include "media/movie_fragments.h"
#include "platform/logging.h"

#include <QByteArray>

#include <cstring>
#include <optional>

namespace orvendel {

namespace {

// Passes every buffer on, returning OK in each case, and repairs only those whose box type at
// bytes 4–8 is "moof". The whole buffer is copied out so the header can be checked and rebuilt.
GstPadProbeReturn repairFragmentHeader(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize size = gst_buffer_get_size(buffer);
    char head[8];
    if (size < 8 || gst_buffer_extract(buffer, 0, head, 8) != 8 || memcmp(head + 4, "moof", 4) != 0)
        return GST_PAD_PROBE_OK;
    QByteArray moof(qsizetype(size), Qt::Uninitialized);
    gst_buffer_extract(buffer, 0, moof.data(), size);
    // Complete headers go through untouched.
    if (movieFragmentHeaderComplete(moof))
        return GST_PAD_PROBE_OK;
    const std::optional<QByteArray> repaired = repairMovieFragmentHeader(moof);
    if (!repaired) {
        qCWarning(lcCapture) << "A fragment header lacks sample sizes and cannot be repaired.";
        return GST_PAD_PROBE_OK;
    }
    qCInfo(lcCapture) << "Repaired a fragment header of" << size << "bytes.";
    // gst_buffer_make_writable may hand back a copy. Storing it in the probe info makes that copy
    // the buffer that travels on.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // Writes back exactly size bytes, so the repaired header must be no shorter than the original.
    gst_buffer_fill(buffer, 0, repaired->constData(), size);
    return GST_PAD_PROBE_OK;
}

} // namespace

void installFragmentHeaderRepair(GstPad *pad)
{
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &repairFragmentHeader, nullptr, nullptr);
}

} // namespace orvendel
