// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// Burns a view's logo into a finished recording. The studio and recovery are
// given one by whoever wires the application (LogoRendererBurnIn); tests
// give them a scripted one.
class LogoBurnIn
{
public:
    using Completion = std::function<void(std::optional<QString> failure)>;
    using Progress = std::function<void(double fraction)>;

    virtual ~LogoBurnIn() = default;
    // Returns at once; completion runs exactly once, on the main thread: no
    // text when the logo version is in place, otherwise the reason it is not.
    // progress, when given, runs on the main thread with the fraction done.
    virtual void apply(const QString &path, const LogoOverlay &logo, Completion completion,
                       Progress progress) = 0;

    // A burn-in that follows a recording while it is written, so that only
    // its last seconds remain at the end.
    class Follow
    {
    public:
        virtual ~Follow() = default;
        // The recording is finished and complete; then as apply().
        virtual void finish(Completion completion, Progress progress) = 0;
        // The recording gets no logo: nothing is left behind. Dropping the
        // follow unfinished does the same.
        virtual void abandon() = 0;
    };
    // Starts following the recording at path, which has begun to be
    // written; none when this burn-in runs only after the end.
    virtual std::unique_ptr<Follow> follow(const QString &path, const LogoOverlay &logo)
    {
        Q_UNUSED(path)
        Q_UNUSED(logo)
        return {};
    }
};

using LogoBurnInPtr = std::shared_ptr<LogoBurnIn>;

} // namespace orvendel
