#pragma once

#include "logo/logo_overlay.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// Burns a slot's logo into a finished recording. The recorder is given one
// by whoever wires the application; capture itself knows only the overlay.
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
};

using LogoBurnInPtr = std::shared_ptr<LogoBurnIn>;

} // namespace orvendel
