// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/capture_session.h"
#include "capture/media_platform.h"
#include "capture/preview_feed.h"
#include "devices/screen_capture_path.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel::test {

// A capture device that answers only with the id and name it was built with.
class FakeDevice : public CaptureDevice
{
public:
    FakeDevice(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}
    QString uniqueID() const override { return m_id; }
    QString localizedName() const override { return m_name; }

private:
    QString m_id;
    QString m_name;
};

// Returned as a CaptureDevicePtr, so the result can go straight into the platform's device lists.
inline CaptureDevicePtr fakeDevice(const QString &id, const QString &name)
{
    return std::make_shared<FakeDevice>(id, name);
}

// A capture session whose every step can be made to fail, and whose platform
// callbacks (recording started/finished, runtime errors, audio) are fired by
// the test. Every call is recorded by name in `calls` (the last one names the
// step a failed configuration stopped at); what the session holds is in the
// flags below.
class FakeCaptureSession : public CaptureSession
{
public:
    // Script.
    bool screenInputCreatable = true;
    // Handed back as is by createCameraInput; nullopt means the camera input was created.
    std::optional<PlatformError> cameraInputError;
    bool pictureInputAddable = true;
    // Asked by both canRecordAt and setRecordingResolution with a round number that counts every
    // such question across the two, starting at 0, so a script can answer yes at round 0 and no at
    // round 1; the default accepts every resolution at every round.
    std::function<bool(RecordingResolution, int round)> presetSupported = [](RecordingResolution,
                                                                             int) {
        return true;
    };
    // Handed back as is by createMicrophoneInput; nullopt means the microphone input was created.
    std::optional<PlatformError> microphoneInputError;
    bool microphoneInputAddable = true;
    bool movieOutputAddable = true;
    bool meterOutputAddable = true;
    // What isRunning reports after startRunning; false stands for a session that does not come up.
    bool runsAfterStart = true;
    // When true, stopRecording() finishes the file at once without an error.
    bool finishOnStop = true;

    // What happened.
    QStringList calls;
    // The last factor given to setScreenScaleFactor; stays 0 until it is called.
    double scaleFactor = 0;
    std::optional<RecordingResolution> preset;
    // Each added flag holds the script's answer from the last matching add call, so a refused add
    // leaves it false; removeAllInputsAndOutputs clears all four.
    bool pictureInputAdded = false;
    bool microphoneInputAdded = false;
    bool movieOutputAdded = false;
    bool meterOutputAdded = false;
    QString recordingPath;
    EncoderSettings recordingEncoder; // as the recorder handed it on
    // Set only by confirmStart and cleared by finish, never by startRecording, so isRecording
    // stays false until the test confirms the start.
    bool recording = false;
    bool running = false;
    // Replaced on each startRecording; confirmStart and finish call into it.
    RecordingDelegate delegate;
    std::function<void(std::optional<PlatformError>)> runtimeErrorHandler;
    std::function<void(const AudioBlock &)> meterDelegate;
    // The queue that came with the meter delegate, held for the test to check.
    SerialQueue *meterQueue = nullptr;
    // The feed previewFeed hands out, owned by the session.
    PreviewFeed feed;

    bool createScreenInput(quint32 displayID) override
    {
        // The display id goes into the call name, so a call with display 5 is recorded as
        // "createScreenInput:5".
        calls << QStringLiteral("createScreenInput:%1").arg(displayID);
        return screenInputCreatable;
    }
    void setScreenMinFrameDuration(int value, int timescale) override
    {
        calls << QStringLiteral("setScreenMinFrameDuration:%1/%2").arg(value).arg(timescale);
    }
    void setScreenCapturesCursor(bool on) override
    {
        calls << QStringLiteral("setScreenCapturesCursor:%1").arg(on);
    }
    void setScreenScaleFactor(double factor) override
    {
        scaleFactor = factor;
        calls << QStringLiteral("setScreenScaleFactor");
    }
    std::optional<PlatformError> createCameraInput(const CaptureDevicePtr &camera) override
    {
        // A null camera records an empty id, leaving just "createCameraInput:".
        calls << QStringLiteral("createCameraInput:") + (camera ? camera->uniqueID() : QString());
        return cameraInputError;
    }
    bool addPictureInput() override
    {
        calls << QStringLiteral("addPictureInput");
        pictureInputAdded = pictureInputAddable;
        return pictureInputAddable;
    }
    bool canRecordAt(RecordingResolution p) override
    {
        calls << QStringLiteral("canRecordAt");
        // The round counter moves on with every question, whether the answer was yes or no.
        return presetSupported(p, m_presetRound++);
    }
    bool setRecordingResolution(RecordingResolution p) override
    {
        calls << QStringLiteral("setRecordingResolution");
        // A refused resolution leaves preset as it was.
        if (!presetSupported(p, m_presetRound++))
            return false;
        preset = p;
        return true;
    }
    std::optional<PlatformError> createMicrophoneInput(const CaptureDevicePtr &mic) override
    {
        calls << QStringLiteral("createMicrophoneInput:") + (mic ? mic->uniqueID() : QString());
        return microphoneInputError;
    }
    bool addMicrophoneInput() override
    {
        calls << QStringLiteral("addMicrophoneInput");
        microphoneInputAdded = microphoneInputAddable;
        return microphoneInputAddable;
    }
    bool addMovieOutput() override
    {
        calls << QStringLiteral("addMovieOutput");
        movieOutputAdded = movieOutputAddable;
        return movieOutputAddable;
    }
    bool addMeterOutput() override
    {
        calls << QStringLiteral("addMeterOutput");
        meterOutputAdded = meterOutputAddable;
        return meterOutputAddable;
    }
    void setMeterDelegate(std::function<void(const AudioBlock &)> d, SerialQueue *queue) override
    {
        meterDelegate = std::move(d);
        meterQueue = queue;
        // An empty function is recorded as a clear rather than a set.
        calls << (meterDelegate ? QStringLiteral("setMeterDelegate")
                                : QStringLiteral("clearMeterDelegate"));
    }
    void setRuntimeErrorHandler(std::function<void(std::optional<PlatformError>)> h) override
    {
        runtimeErrorHandler = std::move(h);
        calls << (runtimeErrorHandler ? QStringLiteral("setRuntimeErrorHandler")
                                      : QStringLiteral("clearRuntimeErrorHandler"));
    }
    void startRunning() override
    {
        calls << QStringLiteral("startRunning");
        // The session only counts as running when the script says it runs after start.
        running = runsAfterStart;
    }
    bool isRunning() override { return running; }
    void stopRunning() override
    {
        calls << QStringLiteral("stopRunning");
        running = false;
    }
    void removeAllInputsAndOutputs() override
    {
        calls << QStringLiteral("removeAllInputsAndOutputs");
        pictureInputAdded = microphoneInputAdded = movieOutputAdded = meterOutputAdded = false;
    }
    void startRecording(const QString &path, const EncoderSettings &encoder,
                        RecordingDelegate d) override
    {
        calls << QStringLiteral("startRecording");
        recordingPath = path;
        recordingEncoder = encoder;
        // The delegate is only kept here; the test fires its callbacks through confirmStart and
        // finish.
        delegate = std::move(d);
    }
    bool isRecording() override { return recording; }
    void stopRecording() override
    {
        calls << QStringLiteral("stopRecording");
        // Before confirmStart, or with finishOnStop false, only the call is recorded and the test
        // must call finish itself.
        if (recording && finishOnStop)
            finish(std::nullopt);
    }
    PreviewFeed *previewFeed() override { return &feed; }

    // Platform callbacks, fired by the test (from any thread).
    void confirmStart()
    {
        recording = true;
        if (delegate.didStart)
            delegate.didStart();
    }
    // The error, or nullopt for a clean end, is passed on to the delegate's didFinish when one is
    // set.
    void finish(std::optional<PlatformError> error)
    {
        recording = false;
        if (delegate.didFinish)
            delegate.didFinish(std::move(error));
    }

private:
    // Shared by canRecordAt and setRecordingResolution; never reset.
    int m_presetRound = 0;
};

// Discovery, permissions and file inspection by script; sessions are
// FakeCaptureSession objects the test can reach through `sessions`.
class FakeMediaPlatform : public MediaPlatform
{
public:
    // devices returns this list for MediaType::video and audioDevices for any other type.
    QList<CaptureDevicePtr> videoDevices;
    QList<CaptureDevicePtr> audioDevices;
    QList<PlatformScreen> screenList;
    quint32 mainDisplay = 0;
    // A display missing here reports a size of 0 by 0.
    QHash<quint32, QSize> displaySizes;

    bool cameraGranted = true;
    bool microphoneGranted = true;
    bool screenCaptureAllowed = true;
    // The grant requestScreenCaptureAccess gives; when false its answer carries the refusal text
    // for screenRefusal.
    bool screenRequest = false;
    ScreenAccessRefusal screenRefusal = ScreenAccessRefusal::declined; // when not granted
    QStringList permissionRequests; // "camera", "microphone", "screen-check", "screen-request"
    // When set, the test answers access requests itself through pendingAnswers.
    bool holdAccessAnswers = false;
    // Each held answer carries the grant as it was when asked, so changing cameraGranted
    // afterwards does not change it.
    QList<std::function<void()>> pendingAnswers;
    // When set, the screen request answers later, as a system dialog does:
    // the test calls pendingScreenAnswer.
    bool holdScreenAnswer = false;
    // Only the latest held screen answer is kept; a second request replaces the first.
    std::function<void()> pendingScreenAnswer;

    // Looked up by the exact path string given to inspect.
    QHash<QString, MediaFileInfo> files;
    // Runs on each new session before it is stored and handed back, so the test can script it in
    // advance.
    std::function<void(FakeCaptureSession &)> configureSession;

    // What the capacity probe answers (none: nothing could be measured),
    // whether the platform has a probe at all, and how often it ran.
    std::optional<CapacityMeasurement> capacity;
    bool measuresCapacity = true;
    // Shared with every probe handed out, so each run raises the same count.
    std::shared_ptr<int> capacityProbes = std::make_shared<int>(0);
    QHash<int, FakeCaptureSession *> sessions; // by view index; owned by the recorders

    // Any media type other than video gets the audio list.
    QList<CaptureDevicePtr> devices(MediaType type) override
    {
        return type == MediaType::video ? videoDevices : audioDevices;
    }
    QList<PlatformScreen> screens() override { return screenList; }
    quint32 mainDisplayID() override { return mainDisplay; }
    QSize displayPixelSize(quint32 id) override { return displaySizes.value(id, QSize(0, 0)); }
    void requestAccess(MediaType type, std::function<void(bool)> answer) override
    {
        const bool video = type == MediaType::video;
        permissionRequests << (video ? QStringLiteral("camera") : QStringLiteral("microphone"));
        const bool granted = video ? cameraGranted : microphoneGranted;
        // The held call keeps a copy of the answer callback and of the grant.
        if (holdAccessAnswers)
            pendingAnswers.append([answer, granted] { answer(granted); });
        else
            answer(granted);
    }
    bool checkScreenCaptureAccess(quint32) override
    {
        permissionRequests << QStringLiteral("screen-check");
        return screenCaptureAllowed;
    }
    void requestScreenCaptureAccess(
        quint32, std::function<void(const std::optional<QString> &refused)> answer) override
    {
        permissionRequests << QStringLiteral("screen-request");
        // Refused when screenRequest is false, with the text chosen from screenRefusal.
        const std::optional<QString> refused =
            screenRequest ? std::nullopt : std::optional(screenAccessRefusedText(screenRefusal));
        if (holdScreenAnswer)
            pendingScreenAnswer = [answer, refused] {
                answer(refused);
            };
        else
            answer(refused);
    }
    // A later session for the same index replaces the earlier pointer in sessions.
    std::unique_ptr<CaptureSession> createSession(int index) override
    {
        auto session = std::make_unique<FakeCaptureSession>();
        if (configureSession)
            configureSession(*session);
        sessions.insert(index, session.get());
        return session;
    }
    std::optional<MediaFileInfo> inspect(const QString &path) override
    {
        // An unknown path means the file could not be inspected.
        if (!files.contains(path))
            return std::nullopt;
        return files.value(path);
    }
    CapacityProbe capacityProbe() override
    {
        // An empty probe tells the caller the platform has none.
        if (!measuresCapacity)
            return {};
        // The answer is copied when the probe is made, so later changes to capacity do not reach
        // probes already handed out.
        return [answer = capacity, count = capacityProbes] {
            ++*count;
            return answer;
        };
    }
};

} // namespace orvendel::test
