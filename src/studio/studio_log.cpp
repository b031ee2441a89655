// Placeholder until the recording log lands.
#include "studio/studio.h"

namespace orvendel {

void Studio::appendRecordingLog(const QString &) {}

} // namespace orvendel
