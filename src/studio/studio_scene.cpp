// Placeholder until scene files land.
#include "studio/studio.h"

namespace orvendel {

void Studio::saveScene() {}
void Studio::loadScene() {}
void Studio::saveSceneTo(const QString &) {}
void Studio::loadSceneFrom(const QString &) {}

} // namespace orvendel
