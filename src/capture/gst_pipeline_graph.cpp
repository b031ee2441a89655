// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/gst_pipeline_graph.h"

#include "platform/logging.h"

#include <algorithm>
#include <cmath>

namespace orvendel {

QSize scaledPictureSize(QSize display, double factor)
{
    const auto even = [](double v) {
        return std::max(2, int(std::lround(v / 2.0)) * 2);
    };
    return {even(display.width() * factor), even(display.height() * factor)};
}

} // namespace orvendel
