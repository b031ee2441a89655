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

    virtual ~LogoBurnIn() = default;
    // Returns at once; completion runs exactly once, on the main thread: no
    // text when the logo version is in place, otherwise the reason it is not.
    virtual void apply(const QString &path, const LogoOverlay &logo, Completion completion) = 0;
};

using LogoBurnInPtr = std::shared_ptr<LogoBurnIn>;

} // namespace orvendel
