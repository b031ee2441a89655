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

enum class SessionPreset { preset1280x720, preset1920x1080, preset3840x2160, high };

inline QSize targetSize(SessionPreset preset)
{
    switch (preset) {
    case SessionPreset::preset3840x2160:
        return take::resolutionLadder[2].size;
    case SessionPreset::preset1920x1080:
        return take::resolutionLadder[1].size;
    default:
        return take::resolutionLadder[0].size;
    }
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
