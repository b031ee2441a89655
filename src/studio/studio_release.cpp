// Placeholder until the release lands.
#include "studio/studio.h"

namespace orvendel {

void Studio::releaseCameras(const QString &, bool, std::function<void()>) {}
void Studio::closePreviews() {}
void Studio::shutdownForQuit(std::function<void()>) {}

} // namespace orvendel
