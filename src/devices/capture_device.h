// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <memory>

namespace orvendel {

enum class MediaType { video, audio };

// A capture device as the platform lists it: a stable unique ID and a human name.
class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;
    virtual QString uniqueID() const = 0;
    virtual QString localizedName() const = 0;
};
using CaptureDevicePtr = std::shared_ptr<const CaptureDevice>;

} // namespace orvendel
