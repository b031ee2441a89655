// Placeholder until device discovery lands: no devices, no displays.
#include "capture/gst_media_platform.h"

namespace orvendel {

struct GstMediaPlatform::Discovery
{
};

GstMediaPlatform::GstMediaPlatform(Options options)
    : m_options(options), m_discovery(std::make_unique<Discovery>())
{
}

GstMediaPlatform::~GstMediaPlatform() = default;

QList<CaptureDevicePtr> GstMediaPlatform::devices(MediaType)
{
    return {};
}

QList<PlatformScreen> GstMediaPlatform::screens()
{
    return {};
}

quint32 GstMediaPlatform::mainDisplayID()
{
    return 0;
}

QSize GstMediaPlatform::displayPixelSize(quint32)
{
    return {};
}

void GstMediaPlatform::requestAccess(MediaType, std::function<void(bool)> answer)
{
    answer(false);
}

bool GstMediaPlatform::preflightScreenCaptureAccess()
{
    return false;
}

bool GstMediaPlatform::requestScreenCaptureAccess()
{
    return false;
}

} // namespace orvendel
