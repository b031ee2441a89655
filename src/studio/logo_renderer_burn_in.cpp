#include "studio/logo_renderer_burn_in.h"

#include "logo/logo_renderer.h"

namespace orvendel {

void LogoRendererBurnIn::apply(const QString &path, const LogoOverlay &logo, Completion completion,
                               Progress progress)
{
    LogoRenderer::apply(path, logo, std::move(completion), std::move(progress));
}

} // namespace orvendel
