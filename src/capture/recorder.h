#pragma once

#include "capture/audio_levels.h"
#include "capture/media_types.h"
#include "logo/logo_overlay.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

class CameraPreviewView;

// What the studio asks of one slot's recorder. CameraRecorder is the real
// one; studio tests script a stand-in.
class Recorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvendel::AudioLevels *audioLevels READ audioLevels CONSTANT)

public:
    using EventCallback = std::function<void(int slot, const QString &text, bool done)>;
    using DiagnosticCallback = std::function<void(int slot, const QString &text)>;
    using PrepareCompletion = std::function<void(std::optional<QString> error)>;

    explicit Recorder(QObject *parent = nullptr) : QObject(parent) {}

    virtual int index() const = 0;
    virtual void setEventCallback(EventCallback callback) = 0;
    virtual void setDiagnosticCallback(DiagnosticCallback callback) = 0;

    // Opens the session; completion is called once, on the main thread.
    virtual void prepare(CaptureDevicePtr camera, std::optional<quint32> screenID,
                         CaptureDevicePtr microphone, SessionPreset preset,
                         PrepareCompletion completion) = 0;
    // Starts writing the movie file; returns at once.
    virtual void record(const QString &path, const LogoOverlay &logo) = 0;
    // Stops writing if writing; safe at any time and more than once.
    virtual void stop() = 0;
    // Releases everything; completion runs once, on the main thread.
    virtual void close(std::function<void()> completion = {}) = 0;

    virtual AudioLevels *audioLevels() = 0;
    // Moves the recorder's one preview into host (the live preview view).
    virtual void attachPreview(CameraPreviewView *host) = 0;
};

using RecorderPtr = std::shared_ptr<Recorder>;
using RecorderFactory = std::function<RecorderPtr(int index)>;

} // namespace orvendel
