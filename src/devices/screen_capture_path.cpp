#include "devices/screen_capture_path.h"

#include "devices/wayland_outputs.h"
#include "platform/logging.h"

namespace orvendel {

ScreenCapturePath screenCapturePath()
{
    static const ScreenCapturePath path = [] {
        if (isWaylandSession()) {
            qCInfo(lcDiscovery).noquote()
                << "Wayland session: screens are listed from the compositor's outputs and "
                   "captured through the desktop portal";
            return ScreenCapturePath::portal;
        }
        qCInfo(lcDiscovery).noquote() << "X11 session: screens are listed and captured through X11";
        return ScreenCapturePath::x11;
    }();
    return path;
}

QString screenCaptureDeniedText()
{
    return QStringLiteral("Allow Orvendel in System Settings → Privacy & Security → Screen "
                          "Recording (or Screen & System Audio Recording), then quit and "
                          "reopen the app.");
}

} // namespace orvendel
