// Placeholder until the countdown and take start land.
#include "studio/studio.h"

namespace orvendel {

void Studio::record() {}
void Studio::cancelCountdown() {}
void Studio::countdownTick() {}
void Studio::beginRecording() {}

} // namespace orvendel
