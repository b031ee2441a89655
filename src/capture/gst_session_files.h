// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/capture_session.h"
#include "media/gst_bus_observer.h"
#include "media/gst_handles.h"
#include "recording/gst_recording_branch.h"

#include <QSize>

#include <chrono>
#include <memory>
#include <optional>

namespace orvendel {

class GstTeeLinks;

// The session's movie files: the one recording branch being written, its
// inputs' links to the capture's tees (linked once the branch is attached,
// unlinked when its file ends), and the delegate its end is told to.
//
// Threads: the recorder's queue owns all of it, and its bus filter (the
// branch's own errors and the end of its file) runs there. The branch's
// streaming threads reach the recorder only through the delegate's didStart
// and lossChanged (a file starts or stops losing pictures), which the branch
// calls there; summarised is told on the queue once the file has ended. A
// format change, or a stop's end coming in, ends the file (branch and links)
// through callAsync, never through this part.
class GstSessionFiles : public GstBusFilter
{
public:
    // What a file is cut from: the running pipeline and its tees.
    struct Source
    {
        GstElementPtr pipeline;
        GstElementPtr videoTee;
        GstElementPtr audioTee; // null without a microphone
        QSize pictureSize;
        int fpsN = 30;
        // A camera slower than the file: its own rate; 0 otherwise.
        int sourceFpsN = 0;
        int sourceFpsD = 1;
        int fpsD = 1;
    };

    GstSessionFiles(int index, GstBusObserver &bus);
    ~GstSessionFiles() override;
    GstSessionFiles(const GstSessionFiles &) = delete;
    GstSessionFiles &operator=(const GstSessionFiles &) = delete;

    // Configuration: false when the elements a file needs are missing.
    bool addMovieOutput(bool withMicrophone);
    bool movieOutputAdded() const { return m_movieOutputAdded; }
    void clear() { m_movieOutputAdded = false; }

    // Starts a file at path, encoded with encoder as the recorder was given
    // it (the encoder, preset and threads the take's capacity estimate
    // chose); only its bitrate and key-frame distance follow the picture
    // the source really delivers. A refusal is told to the delegate at once.
    // running: whether the session runs (a file needs it to).
    void start(const QString &path, const EncoderSettings &encoder,
               CaptureSession::RecordingDelegate delegate, const Source &source, bool running);
    bool isRecording() const;
    void stop();
    // Finishes the file being written (if any) before the sources stop,
    // reading the bus up to timeout; closes it as it is after that.
    void finishBeforeStop(std::chrono::nanoseconds timeout);

    // The branch's errors, and the end of its file.
    bool processBusMessage(GstMessage *message) override;

private:
    // A file ends once: later calls for the same branch do nothing.
    void finish(const std::shared_ptr<GstRecordingBranch> &branch,
                std::optional<PlatformError> error);

    const int m_index;
    GstBusObserver &m_bus;
    bool m_movieOutputAdded = false;
    std::shared_ptr<GstRecordingBranch> m_recording;
    // Its inputs' links to the tees.
    std::shared_ptr<GstTeeLinks> m_links;
    CaptureSession::RecordingDelegate m_delegate;
};

} // namespace orvendel
