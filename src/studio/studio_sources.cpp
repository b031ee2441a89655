// Placeholder until source discovery and naming land.
#include "studio/studio.h"

namespace orvendel {

void Studio::refresh() {}
QString Studio::sourceName(int) const
{
    return QStringLiteral("Unknown source");
}
QString Studio::viewName(int slot) const
{
    return m_viewNames.value(slot);
}
QMap<int, QString> Studio::recordingFileNames() const
{
    return {};
}

} // namespace orvendel
