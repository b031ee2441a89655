// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/platform_error.h"
#include "devices/capture_device.h"
#include "format/take_format.h"
#include "media/media_file_info.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>

namespace orvendel {

// One screen in the platform's screen list. displayNumber is absent when the
// platform does not report a display ID for it (such a screen is skipped).
struct PlatformScreen
{
    std::optional<quint32> displayNumber;
    QString localizedName;
};

// The resolution a view records at: a step of the take's resolution ladder,
// or (a screen) the display's own picture scaled to fit the take's size.
enum class RecordingResolution { hd720, hd1080, uhd4K, screenSize };
static_assert(int(RecordingResolution::uhd4K) + 1 == int(take::resolutionLadder.size()),
              "one resolution per step of the ladder, in its order");

inline QSize targetSize(RecordingResolution resolution)
{
    const auto step = std::size_t(resolution);
    return step < take::resolutionLadder.size() ? take::resolutionLadder[step].size
                                                : take::resolutionLadder.front().size;
}

// One block of microphone samples as the meter output delivers it.
struct AudioBlock
{
    bool hasFormat = false; // a format description is present
    bool isLinearPCM = false;
    bool isFloat = false;
    bool isNonInterleaved = false;
    int bitsPerChannel = 0;
    int channelsPerFrame = 0;
    bool hasData = false; // a data buffer is present
    QByteArray data;
};

} // namespace orvendel
