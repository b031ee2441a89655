// Placeholder until display discovery lands.
#include "capture/x11_displays.h"

namespace orvendel {

QList<X11Display> x11Displays()
{
    return {};
}

} // namespace orvendel
