// Placeholder until logo and folder choice land.
#include "studio/studio.h"

namespace orvendel {

void Studio::chooseLogo(int) {}
void Studio::chooseFolder() {}

} // namespace orvendel
