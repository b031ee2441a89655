// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/gst_handles.h"
#include "platform/logging.h"

#include <mutex>

namespace orvendel {

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        GError *raw = nullptr;
        if (!gst_init_check(nullptr, nullptr, &raw)) {
            GErrorPtr error(raw);
            qCCritical(lcCapture) << "GStreamer could not be initialised:"
                                  << (error ? error->message : "unknown error");
            return;
        }
        const GCharPtr version(gst_version_string());
        qCInfo(lcCapture) << "GStreamer" << version.get();
    });
}

} // namespace orvendel
