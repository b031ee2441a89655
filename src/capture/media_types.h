#pragma once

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

// The one error of the capture layer: what went wrong (kind, which the
// recorder's logic acts on) and the texts that reach the log and the window.
// description renders domain, code and message the way the platform shows
// an error ("Error Domain=… Code=… \"…\""); users read it in take logs.
struct PlatformError
{
    enum class Kind {
        platform,        // told by a GStreamer element: domain and code are its own
        formatChanged,   // a source changed its format; the file was ended cleanly there
        noMediaWritten,  // the file ended before any picture was written
        recordingFailed, // the file could not be started or finished
        sourceFailed,    // a device or screen could not be opened, or went away
        refused,         // a configuration step was refused: a user-facing text only
    };

    Kind kind = Kind::platform;
    QString domain;
    int code = 0;
    QString description;          // full rendering: domain, code and details
    QString localizedDescription; // the short user-facing text
    // For an error at the end of a file: whether the file is nevertheless complete.
    std::optional<bool> recordingSuccessfullyFinished;

    // An error a GStreamer element told, in its own domain; source names the
    // element in the description.
    static PlatformError fromPlatform(const QString &domain, int code, const QString &message,
                                      const QString &source = {});
    // An error the capture session tells itself, in its own domain.
    static PlatformError session(Kind kind, const QString &message);
    // A refused step: the text is both description and user-facing text.
    static PlatformError refusal(const QString &message);
};

// The capture session's own error domain, and the codes its kinds render
// with (the numbers users find in take logs).
inline const QString mediaErrorDomain = QStringLiteral("GStreamerErrorDomain");
inline constexpr int sessionConfigurationChangedCode = -11806;
inline constexpr int noMediaWrittenCode = -11805;
inline constexpr int recordingFailedCode = -11800;

inline PlatformError PlatformError::fromPlatform(const QString &domain, int code,
                                                 const QString &message, const QString &source)
{
    PlatformError error;
    error.domain = domain;
    error.code = code;
    error.localizedDescription = message;
    error.description =
        QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(message);
    if (!source.isEmpty())
        error.description += QStringLiteral(" (") + source + QLatin1Char(')');
    return error;
}

inline PlatformError PlatformError::session(Kind kind, const QString &message)
{
    const int code = kind == Kind::formatChanged    ? sessionConfigurationChangedCode
                     : kind == Kind::noMediaWritten ? noMediaWrittenCode
                                                    : recordingFailedCode;
    PlatformError error = fromPlatform(mediaErrorDomain, code, message);
    error.kind = kind;
    return error;
}

inline PlatformError PlatformError::refusal(const QString &message)
{
    PlatformError error;
    error.kind = Kind::refused;
    error.description = message;
    error.localizedDescription = message;
    return error;
}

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
