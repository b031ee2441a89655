// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/logo_burn_in.h"

namespace orvendel {

// The application's logo burn-in: the logo export of LogoRenderer.
class LogoRendererBurnIn : public LogoBurnIn
{
public:
    void apply(const QString &path, const LogoOverlay &logo, Completion completion,
               Progress progress) override;
    std::unique_ptr<Follow> follow(const QString &path, const LogoOverlay &logo) override;
};

} // namespace orvendel
