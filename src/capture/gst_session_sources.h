// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/camera_format.h"
#include "capture/capture_session.h"
#include "devices/gst_capture_device.h"
#include "devices/portal_screen_access.h"
#include "media/gst_bus_observer.h"
#include "media/gst_handles.h"
#include "platform/capture_failure.h"

#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

namespace orvendel {

class GstSessionFailure;

// The session's sources: the picture source (a camera, an X11 display
// through ximagesrc, or the desktop portal's screen cast through PipeWire),
// the microphone, and the elements that turn them into the pictures and
// samples the session's tees share out.
//
// Threads: the recorder's queue owns all of it; its bus filter runs there
// too. Other threads touch one thing: the portal's screen cast calls back on
// the main thread when it ends, through the session's failure report (which
// it holds weakly), never into this part.
class GstSessionSources : public GstBusFilter
{
public:
    enum class Picture { none, camera, screen };

    // What the picture chain delivers to the video tee.
    struct PictureChain
    {
        GstElement *end = nullptr; // owned by the pipeline
        QSize size;
        int fpsN = 30;
        int fpsD = 1;
        // A camera slower than the file: its own rate (the file repeats its
        // pictures); 0 when the source keeps the file's rate or says none.
        int sourceFpsN = 0;
        int sourceFpsD = 1;
    };

    // portal: where screens come from the desktop portal (Wayland), else null.
    GstSessionSources(int index, GstElementPtr pipeline, GstBusObserver &bus,
                      std::shared_ptr<GstSessionFailure> failure,
                      std::shared_ptr<PortalScreenAccess> portal);
    ~GstSessionSources() override;
    GstSessionSources(const GstSessionSources &) = delete;
    GstSessionSources &operator=(const GstSessionSources &) = delete;

    bool createScreenInput(quint32 displayID);
    std::optional<QString> screenInputFailure() const { return m_screenFailure; }
    std::optional<QString> screenInputNote() const { return m_screenNote; }
    void setScreenFrameRate(int fpsN, int fpsD);
    void setScreenCapturesCursor(bool capturesCursor);
    void setScreenScaleFactor(double factor);

    std::optional<PlatformError> createCameraInput(const CaptureDevicePtr &camera);
    bool addPictureInput();
    bool canRecordAt(RecordingResolution preset) const;
    bool setRecordingResolution(RecordingResolution preset);
    // Why the camera cannot deliver preset (called label in the text): the
    // largest picture it offers; none when it can, or for a screen.
    std::optional<QString> presetRefusal(RecordingResolution preset, const QString &label) const;
    // The camera's format for the preset set, once set.
    std::optional<CameraFormat> cameraFormat() const;

    std::optional<PlatformError> createMicrophoneInput(const CaptureDevicePtr &microphone);
    bool addMicrophoneInput();

    Picture picture() const { return m_picture; }
    bool hasMicrophone() const { return m_microphoneSource && m_microphoneAdded; }

    // Adds and links the picture's elements after the source; logs and
    // answers nothing when they cannot be built.
    std::optional<PictureChain> buildPicture();
    // Adds and links the microphone's conversion to 48 kHz float samples;
    // the last element, or null (logged).
    GstElement *buildMicrophone();

    // Forgets every source (their elements were taken out of the pipeline).
    void clear();

    // Errors of the device being opened.
    bool processBusMessage(GstMessage *message) override;

private:
    struct OpenedDevice
    {
        GstElementPtr element;
        std::shared_ptr<const GstCaptureDevice> device;
    };
    Result<OpenedDevice, PlatformError> openDevice(const CaptureDevicePtr &device);
    bool createPortalScreenInput(quint32 displayID);
    bool failBuild(const char *why) const;
    CameraFormatChoice cameraFormatFor(RecordingResolution preset) const;
    bool buildCameraPicture(PictureChain &chain);

    const int m_index;
    const GstElementPtr m_pipeline;
    GstBusObserver &m_bus;
    const std::shared_ptr<GstSessionFailure> m_failure;
    const std::shared_ptr<PortalScreenAccess> m_portal;

    Picture m_picture = Picture::none;
    GstElementPtr m_pictureSource;
    std::shared_ptr<const GstCaptureDevice> m_camera;
    bool m_pictureAdded = false;
    std::optional<RecordingResolution> m_preset;
    QRect m_screenRect;
    // On the portal path: the screen cast the picture comes from (the
    // stream lasts as long as this is held).
    PortalScreenCastPtr m_screenCast;
    std::optional<QString> m_screenFailure;
    std::optional<QString> m_screenNote;
    double m_screenScale = 1.0;
    int m_screenFpsN = 30;
    int m_screenFpsD = 1;

    GstElementPtr m_microphoneSource;
    bool m_microphoneAdded = false;

    // While a device is opened: that device's element, and the first error
    // it told on the bus.
    GstElement *m_opening = nullptr;
    std::optional<PlatformError> m_openError;
};

} // namespace orvendel
