// Placeholder until file inspection lands.
#include "capture/gst_media_platform.h"

namespace orvendel {

std::optional<MediaFileInfo> GstMediaPlatform::inspect(const QString &)
{
    return std::nullopt;
}

} // namespace orvendel
