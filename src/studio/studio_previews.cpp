// Placeholder until opening previews lands.
#include "studio/studio.h"

namespace orvendel {

void Studio::openPreviews() {}
void Studio::prepare() {}
void Studio::ready(int, const std::optional<QString> &) {}

} // namespace orvendel
