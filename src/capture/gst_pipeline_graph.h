// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QSize>
#include <QString>

#include <initializer_list>
#include <optional>

namespace orvendel {

// Small pieces for building capture pipelines.

// The size of a display picture after scaling by factor: even numbers, as
// the 4:2:0 encoders need.
QSize scaledPictureSize(QSize display, double factor);

} // namespace orvendel
