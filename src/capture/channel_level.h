// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMetaType>

#include <cmath>

namespace orvendel {

// One audio channel's level in dBFS, both values within [-60, 0].
struct ChannelLevel
{
    Q_GADGET
    Q_PROPERTY(float average MEMBER average)
    Q_PROPERTY(float peak MEMBER peak)

public:
    static constexpr float floor = -60.0f;
    static constexpr float ceiling = 0.0f;

    float average = floor;
    float peak = floor;

    // Maps any float into [-60, 0]; a value that is not finite gives -60.
    static float clamped(float value)
    {
        if (!std::isfinite(value))
            return floor;
        if (value > ceiling)
            value = ceiling;
        if (value < floor)
            value = floor;
        return value;
    }

    bool operator==(const ChannelLevel &) const = default;
};

} // namespace orvendel

Q_DECLARE_METATYPE(orvendel::ChannelLevel)
