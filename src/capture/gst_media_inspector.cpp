// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_media_platform.h"
#include "media/media_file_inspector.h"

namespace orvendel {

std::optional<MediaFileInfo> GstMediaPlatform::inspect(const QString &path)
{
    return inspectMediaFile(path);
}

} // namespace orvendel
