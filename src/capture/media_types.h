#pragma once

#include "devices/capture_device.h"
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

// An error reported by the media platform.
struct PlatformError
{
    QString domain;
    int code = 0;
    QString description;          // full rendering: domain, code and details
    QString localizedDescription; // the short user-facing text
    // For an error at the end of a file: whether the file is nevertheless complete.
    std::optional<bool> recordingSuccessfullyFinished;
};

// Error domain and code used for "the source changed its format mid-file".
inline const QString mediaErrorDomain = QStringLiteral("GStreamerErrorDomain");
constexpr int sessionConfigurationChangedCode = -11806;

enum class SessionPreset { preset1280x720, preset1920x1080, preset3840x2160, high };

inline QSize targetSize(SessionPreset preset)
{
    switch (preset) {
    case SessionPreset::preset3840x2160:
        return {3840, 2160};
    case SessionPreset::preset1920x1080:
        return {1920, 1080};
    default:
        return {1280, 720};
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
