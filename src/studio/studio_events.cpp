// Placeholder until source events and stop land.
#include "studio/studio.h"

namespace orvendel {

void Studio::stop() {}
void Studio::event(int, const QString &, bool) {}

} // namespace orvendel
