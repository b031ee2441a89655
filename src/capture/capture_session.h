// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/media_types.h"
#include "encoding/encoder_settings.h"
#include "recording/file_summary.h"
#include "recording/picture_account.h"

#include <functional>
#include <optional>

namespace orvendel {

class SerialQueue;
class PreviewFeed;

// One recorder's capture session: a picture input (camera or display), an
// optional microphone, the movie output, the meter output and the preview
// feed. Shaped after the steps a recorder takes: each step that can be
// refused answers whether it was taken, so the recorder reports that step's
// own failure text.
//
// Every method is called on the recorder's own queue, except previewFeed().
class CaptureSession
{
public:
    virtual ~CaptureSession() = default;

    // Picture input from a display. false when the display cannot be captured.
    virtual bool createScreenInput(quint32 displayID) = 0;
    // After createScreenInput: the user-facing reason it failed, when the
    // platform has one of its own (the user refused the system's dialog).
    virtual std::optional<QString> screenInputFailure() { return std::nullopt; }
    // After createScreenInput: a note for the take's log about what is
    // captured (the user picked another monitor in the system's dialog).
    virtual std::optional<QString> screenInputNote() { return std::nullopt; }
    virtual void setScreenMinFrameDuration(int value, int timescale) = 0;
    virtual void setScreenCapturesCursor(bool capturesCursor) = 0;
    virtual void setScreenScaleFactor(double factor) = 0;

    // Picture input from a camera; an error when the platform refuses the device.
    virtual std::optional<PlatformError> createCameraInput(const CaptureDevicePtr &camera) = 0;

    // Adds the picture input created above; false when there is none to add.
    virtual bool addPictureInput() = 0;

    // Whether the preset can be used with what the session holds now; answered
    // from the device's real capabilities.
    virtual bool canRecordAt(RecordingResolution preset) = 0;
    // When canRecordAt is false: why, in the words of the source's
    // real offer (the largest picture a camera gives); preset is called
    // label in the text. None when the platform cannot tell.
    virtual std::optional<QString> presetRefusal(RecordingResolution, const QString &)
    {
        return std::nullopt;
    }
    // Once running: the rate of a camera too slow for a smooth file, as its
    // view's card shows it ("15 fps"); none for any other source.
    virtual std::optional<QString> slowSourceRate() { return std::nullopt; }
    // Once running: what the take's log says of a camera whose own format
    // differs from the file's (scaled, thinned out, repeated).
    virtual std::optional<QString> sourceFormatNote() { return std::nullopt; }
    // Sets the preset once every input and output is in; false when the
    // session cannot take it with them.
    virtual bool setRecordingResolution(RecordingResolution preset) = 0;

    virtual std::optional<PlatformError>
    createMicrophoneInput(const CaptureDevicePtr &microphone) = 0;
    virtual bool addMicrophoneInput() = 0;

    // false when the elements a file needs are missing.
    virtual bool addMovieOutput() = 0;

    // The meter output delivers 32-bit float interleaved little-endian samples.
    virtual bool addMeterOutput() = 0;
    // Blocks are delivered on queue; an empty function detaches the delegate.
    virtual void setMeterDelegate(std::function<void(const AudioBlock &)> delegate,
                                  SerialQueue *queue) = 0;

    // Errors after the session started, delivered on the main thread. The
    // argument is absent when the platform gives no error object. An empty
    // function removes the handler.
    virtual void
    setRuntimeErrorHandler(std::function<void(std::optional<PlatformError>)> handler) = 0;

    // Starts the session; returns once it runs or failed to start.
    virtual void startRunning() = 0;
    virtual bool isRunning() = 0;
    virtual void stopRunning() = 0;
    virtual void removeAllInputsAndOutputs() = 0;

    // Movie output, encoded with encoder (the take's preset and threads; the
    // bitrate follows the picture the session really delivers). The
    // delegate's functions run on a platform thread: didStart once the first
    // buffer reached the file, didFinish once the file is complete on disk
    // (or failed), with the error if there was one.
    struct RecordingDelegate
    {
        std::function<void()> didStart;
        std::function<void(std::optional<PlatformError>)> didFinish;
        // Just before didFinish, when a file was written: what it holds.
        std::function<void(const FileSummary &)> summarised;
        // While the file records: it started losing pictures, or keeps up
        // again.
        std::function<void(const PictureAccount::Change &)> lossChanged;
        // When the recording was asked for, on the steady (monotonic) clock
        // in nanoseconds; files asked for together start together. 0: now.
        qint64 requestedAt = 0;
        // A take of a set length: the file ends this many nanoseconds after
        // its first picture, to the frame, whenever the stop comes (see
        // GstRecordingBranch). 0: it ends at the stop.
        qint64 length = 0;
    };
    virtual void startRecording(const QString &path, const EncoderSettings &encoder,
                                RecordingDelegate delegate) = 0;
    virtual bool isRecording() = 0;
    virtual void stopRecording() = 0;

    // The session's one preview feed (scaled-down latest frame). Never null.
    virtual PreviewFeed *previewFeed() = 0;
};

} // namespace orvendel
