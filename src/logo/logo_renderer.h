// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// Burns a logo into a finished movie in the background. Exports run side by
// side at low priority, up to one per core. On success the logo
// version takes the recording's place and the untouched recording moves to
// "Originals" beside it.
namespace LogoRenderer {

using Completion = std::function<void(std::optional<QString> failure)>;
using Progress = std::function<void(double fraction)>;

// Returns at once. completion runs exactly once, on the main thread: no text
// when the logo version is in place, otherwise the reason it is not.
// progress (optional) runs on the main thread with the fraction done.
void apply(const QString &path, const LogoOverlay &overlay, Completion completion,
           Progress progress = {});

// A logo export that follows a recording while the recorder writes it,
// below capture's priority, so that at the end of the take only the last
// seconds remain. Whatever keeps it from following (a movie it cannot read,
// a format it cannot take) turns it into the export of apply() once the
// recording is finished; the outcome is the same.
class Follow
{
public:
    virtual ~Follow() = default;
    // The recording is finished and complete: the rest is exported, then as
    // apply(). Called once; completion and progress as for apply().
    virtual void finish(Completion completion, Progress progress = {}) = 0;
    // The recording gets no logo after all: the export stops and leaves
    // nothing behind. Dropping the last reference unfinished does the same.
    virtual void abandon() = 0;
};

// Starts following the recording at path, which the recorder has begun to
// write. None when following is switched off (ORVENDEL_LOGO_FOLLOW=0, for
// measuring the export after the end alone; =1 makes the studio follow even
// when its capacity estimate leaves no room).
std::unique_ptr<Follow> follow(const QString &path, const LogoOverlay &overlay);

} // namespace LogoRenderer

} // namespace orvendel
