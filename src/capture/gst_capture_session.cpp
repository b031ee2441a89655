// Placeholder until the capture pipeline lands.
#include "capture/gst_media_platform.h"

namespace orvendel {

std::unique_ptr<CaptureSession> GstMediaPlatform::createSession(int)
{
    return nullptr;
}

} // namespace orvendel
