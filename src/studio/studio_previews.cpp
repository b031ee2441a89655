// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "format/take_format.h"
#include "studio/studio.h"

#include "capture/media_platform.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace orvendel {

namespace {

// Source IDs with this prefix are screens, and the rest of the ID is parsed as the display number.
const QString screenPrefix = QStringLiteral("screen:");

// Any size matching neither ladder entry 2 nor entry 1 falls to 720p, including a resolution
// string that take::resolutionSize does not recognise.
RecordingResolution presetForResolution(const QString &resolution)
{
    const QSize size = take::resolutionSize(resolution);
    if (size == take::resolutionLadder[2].size)
        return RecordingResolution::uhd4K;
    if (size == take::resolutionLadder[1].size)
        return RecordingResolution::hd1080;
    return RecordingResolution::hd720;
}

// The set drops repeats, so its size shrinks. For example, {"a","b","a"} gives a set of 2 against
// a list of 3, so the function returns true.
bool hasDuplicate(const QStringList &values)
{
    return QSet<QString>(values.cbegin(), values.cend()).size() != values.size();
}

} // namespace

void Studio::openPreviews()
{
    // Only from a released setup: a second call while sources are open or a
    // take runs would start over and orphan the running recorders.
    if (locked())
        return;
    // Only views with a source or a mic contribute, so empty slots never count as duplicates.
    QStringList selected;
    QStringList mics;
    for (int view = 0; view < viewCount; ++view) {
        const View &current = viewAt(view);
        if (!current.sourceID.isEmpty())
            selected.append(current.sourceID);
        if (!current.micID.isEmpty())
            mics.append(current.micID);
    }
    // For example, one screen plus two cameras gives 1; two screens give 2 and are refused below.
    const auto screenCount =
        std::count_if(selected.cbegin(), selected.cend(),
                      [](const QString &id) { return id.startsWith(screenPrefix); });

    if (selected.isEmpty()) {
        setMessage(QStringLiteral("Select at least one camera or screen."));
        return;
    }
    if (hasDuplicate(selected)) {
        setMessage(QStringLiteral("Select each camera or display only once."));
        return;
    }
    if (screenCount > 1) {
        setMessage(QStringLiteral("Choose one screen perspective alongside up to four cameras."));
        return;
    }
    MediaPlatform *platform = m_services.platform;
    // Granted by an answer that came after an earlier call: that call's
    // check stands for this one.
    const bool screenGranted = std::exchange(m_screenAccessGranted, false);
    if (screenCount == 1 && platform && !screenGranted) {
        if (m_screenAccessAsked)
            return; // the system's dialog is still open
        const auto screen = std::find_if(selected.cbegin(), selected.cend(), [](const QString &id) {
            return id.startsWith(screenPrefix);
        });
        // toUInt gives 0 when the rest is not a number. For example, "screen:3" yields display 3.
        const quint32 displayID = screen->mid(screenPrefix.size()).toUInt();
        if (!platform->checkScreenCaptureAccess(displayID)) {
            // Where there is nothing to ask, the answer comes at once and
            // the checks go on below; a system dialog answers later, and the
            // checks run again from the start with its answer.
            auto inCall = std::make_shared<bool>(true);
            // The outer optional stays empty until an answer arrives during the call. The inner
            // optional holds the refusal text, or nothing when access is granted.
            auto answeredNow = std::make_shared<std::optional<std::optional<QString>>>();
            const QPointer<Studio> weak(this);
            m_screenAccessAsked = true;
            platform->requestScreenCaptureAccess(
                displayID, [weak, inCall, answeredNow](const std::optional<QString> &refused) {
                    // An answer given before requestScreenCaptureAccess returns is only recorded,
                    // so this same call continues with the checks. Later answers are posted to the
                    // main queue.
                    if (*inCall) {
                        *answeredNow = refused;
                        return;
                    }
                    onMainQueue([weak, refused] {
                        if (weak)
                            weak->screenAccessAnswered(refused);
                    });
                });
            *inCall = false;
            // No answer yet means a system dialog is open. m_screenAccessAsked stays true, so
            // further calls stop early until screenAccessAnswered clears it.
            if (!answeredNow->has_value()) {
                emit screenPermissionPendingChanged();
                return;
            }
            m_screenAccessAsked = false;
            // An immediate answer clears the pending flag. A refusal shows its text, and a grant
            // falls through to the remaining checks.
            if (const std::optional<QString> &refused = **answeredNow) {
                setMessage(*refused);
                return;
            }
        }
    }
    if (hasDuplicate(mics)) {
        setMessage(QStringLiteral("Assign each microphone to only one camera. Its audio will be "
                                  "included in that camera's file."));
        return;
    }
    // Each mic must belong to a slot that also has a camera or screen selected.
    for (int view = 0; view < viewCount; ++view) {
        if (!viewAt(view).micID.isEmpty() && viewAt(view).sourceID.isEmpty()) {
            setMessage(QStringLiteral("A microphone must be assigned to an active camera slot."));
            return;
        }
    }

    // The phase is set only after every check passed, so a refused selection leaves the setup as
    // it was.
    setPhase(Opening);
    setMessage(QStringLiteral("Requesting camera access…"));

    // This is false when the screen is the only source, in which case no camera access is
    // requested at all.
    const bool anyCamera = screenCount < selected.size();
    const bool needsMicrophone = !mics.isEmpty();

    // The answers may come on any thread. The weak pointer is made here on the
    // main thread and only dereferenced back on it.
    const QPointer<Studio> weak(this);
    // On refusal, the phase goes back to Idle on the main queue, and the setup is unlocked again.
    const auto deny = [weak](const QString &text) {
        onMainQueue([weak, text] {
            if (!weak)
                return;
            weak->setPhase(Idle);
            weak->setMessage(text);
        });
    };
    const auto prepareLater = [weak] {
        onMainQueue([weak] {
            if (weak)
                weak->prepare();
        });
    };
    // Runs either on the platform's answer thread or directly on the main thread. Both paths reach
    // prepare only through the main queue.
    auto cameraAnswer = [platform, needsMicrophone, deny, prepareLater](bool granted) {
        if (!granted) {
            deny(QStringLiteral(
                "The system refused Orvendel access to the cameras. Allow camera access in GNOME "
                "Settings → Privacy → Camera or KDE System Settings → Application Permissions, "
                "check that your user may open the video devices (the \"video\" group), and "
                "give a sandboxed install (Flatpak, Snap) its camera permission. Then open "
                "previews again."));
            return;
        }
        // Without a platform, microphone access is not asked even when mics are assigned.
        if (!needsMicrophone || !platform) {
            prepareLater();
            return;
        }
        // Asked straight from the thread that brought the camera answer.
        platform->requestAccess(MediaType::audio, [deny, prepareLater](bool micGranted) {
            if (micGranted)
                prepareLater();
            else
                deny(QStringLiteral(
                    "The sound server refused Orvendel access to the microphone. Allow "
                    "microphone access in GNOME Settings → Privacy → Microphone or KDE System "
                    "Settings → Application Permissions, and give a sandboxed install (Flatpak, "
                    "Snap) its audio permission; or choose No audio."));
        });
    };

    // With no camera, or no platform, the camera step counts as granted and goes straight on to
    // the microphone step or to prepare.
    if (anyCamera && platform)
        platform->requestAccess(MediaType::video, std::move(cameraAnswer));
    else
        cameraAnswer(true);
}

// A grant sets the flag and reruns openPreviews from the start. That run consumes the flag and
// skips the screen check. The pending signal comes after m_screenAccessAsked is cleared, so
// listeners see the dialog as closed.
void Studio::screenAccessAnswered(const std::optional<QString> &refused)
{
    m_screenAccessAsked = false;
    if (refused) {
        setMessage(*refused);
        emit screenPermissionPendingChanged();
        return;
    }
    m_screenAccessGranted = true;
    openPreviews();
    emit screenPermissionPendingChanged();
}

void Studio::prepare()
{
    // Failure and loss marks from an earlier attempt are cleared before any view reports again.
    m_failed = false;
    m_lostWhileOpening.clear();
    // The whole set first, so that a report arriving while the loop below
    // still runs never finds it incomplete.
    QSet<int> selected;
    for (int view = 0; view < viewCount; ++view) {
        if (!viewAt(view).sourceID.isEmpty())
            selected.insert(view);
    }
    // A view failing at once through ready removes only itself from this set, so the final step
    // waits for every other selected view.
    m_pending = selected;

    // QSet iteration order is unspecified, so the views are sorted to open in ascending slot
    // order.
    QList<int> viewOrder(selected.cbegin(), selected.cend());
    std::sort(viewOrder.begin(), viewOrder.end());
    for (const int view : std::as_const(viewOrder)) {
        const RecordingResolution preset = presetForResolution(viewAt(view).resolution);
        const QString id = viewAt(view).sourceID;
        const CaptureDevicePtr camera = findDevice(m_cameras, id);
        const auto screen = std::find_if(m_screens.cbegin(), m_screens.cend(),
                                         [&id](const ScreenChoice &s) { return s.id() == id; });
        const bool screenFound = screen != m_screens.cend();
        // The source ID matches neither a known camera nor a listed screen, so the view fails at
        // once through ready.
        if (!camera && !screenFound) {
            ready(view,
                  QStringLiteral("Source disconnected. Refresh sources and select it again."));
            continue;
        }

        // A missing factory is treated like a factory that returns no recorder.
        RecorderPtr recorder = m_services.makeRecorder ? m_services.makeRecorder(view) : nullptr;
        if (!recorder) {
            // No recorder can be made on this system; the view fails like a
            // source that cannot be opened.
            qCWarning(lcStudio) << "no recorder for slot" << view;
            ready(view, QStringLiteral("The selected source is unavailable."));
            continue;
        }
        connect(recorder.get(), &Recorder::eventReported, this, &Studio::recorderEvent);
        connect(recorder.get(), &Recorder::diagnosticReported, this, &Studio::recorderDiagnostic);
        // The map is copied and replaced whole through setRecorders rather than edited in place.
        QMap<int, RecorderPtr> recorders = m_recorders;
        recorders.insert(view, recorder);
        setRecorders(recorders);
        setState(view, QStringLiteral("Opening…"), ViewOpening);

        const QString micID = viewAt(view).micID;
        const CaptureDevicePtr microphone = findDevice(m_microphones, micID);
        // With no mic chosen, the ID is empty and a null microphone is accepted. Only a chosen mic
        // that is now missing fails the view.
        if (!micID.isEmpty() && !microphone) {
            // The recorder stays unprepared in recorders; the release closes it.
            ready(view, QStringLiteral("Microphone disconnected."));
            continue;
        }

        // A display ID is passed only when the source is a screen. Otherwise the camera device is
        // used.
        const std::optional<quint32> screenID =
            screenFound ? std::optional<quint32>(screen->displayID) : std::nullopt;
        recorder->prepare(
            camera, screenID, microphone, preset,
            weakCallback(this, [view](Studio *studio, const std::optional<QString> &error) {
                studio->ready(view, error);
            }));
    }
}

// Each view reports here once it has opened or failed. The report that empties m_pending decides
// between releasing every source and entering Preview.
void Studio::ready(int view, const std::optional<QString> &error)
{
    // A view whose source already failed while opening keeps that text.
    if (error)
        setState(view, *error, ViewUnavailable);
    else if (!m_lostWhileOpening.contains(view)) {
        const RecorderPtr recorder = m_recorders.value(view);
        // This builds "Ready · <resolution> · <detail>", and the second separator is left out when
        // the recorder gives no detail.
        const QString detail = recorder ? recorder->readyDetail() : QString();
        setState(view,
                 QStringLiteral("Ready · ") + viewAt(view).resolution +
                     (detail.isEmpty() ? QString() : QStringLiteral(" · ") + detail),
                 ViewReady);
    }
    if (error)
        m_failed = true;
    m_pending.remove(view);
    if (!m_pending.isEmpty())
        return;
    if (m_failed) {
        // The camera advice (USB, 720p) says nothing about a screen: when
        // only the screen failed, the message is about the screen.
        bool cameraFailed = false;
        bool screenFailed = false;
        // A view counts as failed when it has a source and is either unavailable or lost while
        // opening.
        for (int s = 0; s < viewCount; ++s) {
            const View &current = viewAt(s);
            if (current.sourceID.isEmpty() ||
                (current.status != ViewUnavailable && !m_lostWhileOpening.contains(s)))
                continue;
            (current.sourceID.startsWith(screenPrefix) ? screenFailed : cameraFailed) = true;
        }
        // For example, a failed camera and a failed screen give the camera message, while a failed
        // screen alone gives the screen message. resetStates is false, so each view's error stays
        // visible.
        releaseCameras(!cameraFailed && screenFailed
                           ? QStringLiteral("Could not open the screen. See its view's error, "
                                            "refresh sources, and open previews again.")
                           : QStringLiteral("Could not open every camera. See slot errors, check "
                                            "USB connections, and try 720p."),
                       false);
        return;
    }
    // Every view opened: the previews get the recorders, the phase becomes Preview, and only then
    // does the capacity estimate start.
    setPreviewRecorders(m_recorders);
    setPhase(Preview);
    setMessage(previewsReadyText());
    startCapacityEstimate();
}

} // namespace orvendel
