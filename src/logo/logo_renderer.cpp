// Placeholder until the burn-in export lands.
#include "logo/logo_renderer.h"

#include "platform/main_queue.h"

namespace orvendel::LogoRenderer {

void apply(const QString &, const LogoOverlay &, Completion completion, Progress)
{
    onMainQueue([completion] { completion(QStringLiteral("The logo export did not finish.")); });
}

} // namespace orvendel::LogoRenderer
