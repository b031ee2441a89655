#pragma once

#include "logo/logo_overlay.h"

#include <QString>

#include <functional>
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

} // namespace LogoRenderer

} // namespace orvendel
