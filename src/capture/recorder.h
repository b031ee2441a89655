// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/audio_levels.h"
#include "capture/media_types.h"
#include "capture/preview_feed.h"
#include "capture/recorder_event.h"
#include "encoding/encoder_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// What the studio asks of one view's recorder. CameraRecorder is the real
// one; studio tests script a stand-in. Reports arrive as signals on the main
// thread; a closed recorder reports nothing more.
class Recorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvendel::AudioLevels *audioLevels READ audioLevels CONSTANT)
    // The view's live picture; the preview host that takes it shows it.
    Q_PROPERTY(orvendel::PreviewFeed *previewFeed READ previewFeed CONSTANT)

public:
    using PrepareCompletion = std::function<void(std::optional<QString> error)>;

    explicit Recorder(QObject *parent = nullptr) : QObject(parent) {}

    virtual int index() const = 0;

    // Opens the session; completion is called once, on the main thread.
    virtual void prepare(CaptureDevicePtr camera, std::optional<quint32> screenID,
                         CaptureDevicePtr microphone, RecordingResolution preset,
                         PrepareCompletion completion) = 0;
    // Starts writing the movie file with encoder, the settings the studio
    // chose for this file from the take's capacity estimate; returns at once.
    virtual void record(const QString &path, const EncoderSettings &encoder) = 0;
    // A take of a set length: every file recorded from now on ends this
    // many nanoseconds after its first picture, sound included, however late
    // the stop comes. 0 (the default): a file ends at the stop.
    virtual void setFileLength(qint64 length) { Q_UNUSED(length); }
    // Stops writing if writing; safe at any time and more than once.
    virtual void stop() = 0;
    // Releases everything; completion runs once, on the main thread.
    virtual void close(std::function<void()> completion = {}) = 0;

    virtual AudioLevels *audioLevels() = 0;
    virtual PreviewFeed *previewFeed() = 0;
    // Once prepared: what the view's card adds to "Ready · 1080p" about
    // its source (a camera's slow rate, "15 fps"); empty when nothing.
    virtual QString readyDetail() const { return {}; }

signals:
    // What happened to the view's capture or file.
    void eventReported(int view, const orvendel::RecorderEvent &event);
    // A note for the take's log only.
    void diagnosticReported(int view, const QString &text);
};

using RecorderPtr = std::shared_ptr<Recorder>;
using RecorderFactory = std::function<RecorderPtr(int index)>;

} // namespace orvendel
