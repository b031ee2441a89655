// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/logo_renderer_burn_in.h"

#include "logo/logo_renderer.h"

namespace orvendel {

// Forwards to LogoRenderer::apply with the completion and progress as given.
void LogoRendererBurnIn::apply(const QString &path, const LogoOverlay &logo, Completion completion,
                               Progress progress)
{
    LogoRenderer::apply(path, logo, std::move(completion), std::move(progress));
}

namespace {

// Wraps LogoRenderer's follow so it can be handed out as a LogoBurnIn::Follow, passing each call
// through.
class RendererFollow final : public LogoBurnIn::Follow
{
public:
    explicit RendererFollow(std::unique_ptr<LogoRenderer::Follow> follow)
        : m_follow(std::move(follow))
    {}
    void finish(LogoBurnIn::Completion completion, LogoBurnIn::Progress progress) override
    {
        m_follow->finish(std::move(completion), std::move(progress));
    }
    void abandon() override { m_follow->abandon(); }

private:
    std::unique_ptr<LogoRenderer::Follow> m_follow;
};

} // namespace

std::unique_ptr<LogoBurnIn::Follow> LogoRendererBurnIn::follow(const QString &path,
                                                               const LogoOverlay &logo)
{
    std::unique_ptr<LogoRenderer::Follow> follow = LogoRenderer::follow(path, logo);
    // When the renderer cannot follow, returns empty, so the logo is applied only after the
    // recording ends.
    if (!follow)
        return {};
    return std::make_unique<RendererFollow>(std::move(follow));
}

} // namespace orvendel
