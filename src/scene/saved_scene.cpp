#include "scene/saved_scene.h"

namespace orvendel {

const QString SavedScene::currentFormat = QStringLiteral("Tarnwick.Scene");

} // namespace orvendel
