// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capacity/capacity_estimate.h"
#include "capture/media_types.h"
#include "capture/recorder.h"
#include "logo/logo_overlay.h"
#include "studio/logo_burn_in_run.h"
#include "studio/screen_choice.h"
#include "studio/studio_services.h"
#include "studio/take_manifest.h"
#include "studio/view.h"
#include "studio/view_column.h"
#include "studio/view_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvendel {

class ScheduledTask;

// The one controller of the application: five perspective views, the source
// lists, the recorders, the phase of a take and the status message. Every
// user action is a call on it, on the main thread; every write of an
// observable property is announced once through its NOTIFY signal.
class Studio : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList cameras READ camerasVariant NOTIFY camerasChanged)
    Q_PROPERTY(QVariantList microphones READ microphonesVariant NOTIFY microphonesChanged)
    Q_PROPERTY(QVariantList screens READ screensVariant NOTIFY screensChanged)
    // The five views, one row each; the cards bind to their own row.
    Q_PROPERTY(orvendel::ViewModel *viewModel READ viewModel CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(QString lastTake READ lastTakeText NOTIFY lastTakeChanged)
    Q_PROPERTY(QDateTime started READ startedValue NOTIFY startedChanged)
    Q_PROPERTY(QVariant countdown READ countdownVariant NOTIFY countdownChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY phaseChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged)
    Q_PROPERTY(bool setupEditable READ setupEditable NOTIFY phaseChanged)

public:
    static constexpr int viewCount = ViewModel::count;
    // Below this much free space during a take, the take is stopped while
    // every file still has room for its index.
    static constexpr qint64 lowSpaceBytes = 256'000'000;
    static constexpr int spaceCheckIntervalMs = 2000;

    // The recording folder of a fresh studio: the user's videos folder.
    static QString defaultDestination();

    // Where a take stands. phaseName() gives the text the log and the
    // command line show.
    enum Phase { Idle, Opening, Preview, Countdown, Starting, Recording, Stopping, Closing };
    Q_ENUM(Phase)
    static QString phaseName(Phase phase);

    // What a view is doing, beside its state text: Studio::ViewRecording etc.
    using ViewStatus = View::Status;
    using enum View::Status;

    // What the setup allows in a phase. The window, the menus and the
    // studio's own actions all ask these.
    // A take is under way: from the countdown until its files are finished.
    static bool busyIn(Phase phase);
    // Sources are held or being opened or released: sources, microphones,
    // resolutions, the recording folder and scenes to load are fixed.
    static bool lockedIn(Phase phase) { return phase != Idle; }
    // View names and logos can be edited and the scene saved: with the
    // setup released or its previews open, not while a take runs nor while
    // sources are being opened or released.
    static bool setupEditableIn(Phase phase);

    // The outcome of loadSceneFrom.
    enum class SceneLoad { loaded, notLoaded, refused };

    explicit Studio(StudioServices services, QObject *parent = nullptr);
    ~Studio() override;

    // ---- Observable state ------------------------------------------------
    const QList<CaptureDevicePtr> &cameras() const { return m_cameras; }
    const QList<CaptureDevicePtr> &microphones() const { return m_microphones; }
    const QList<ScreenChoice> &screens() const { return m_screens; }
    ViewModel *viewModel() const { return m_views; }
    // One view; a number outside 0..4 is a programming error.
    const View &viewAt(int view) const { return m_views->at(view); }
    const QMap<int, RecorderPtr> &recorders() const { return m_recorders; }
    const QMap<int, RecorderPtr> &previewRecorders() const { return m_previewRecorders; }
    Phase phase() const { return m_phase; }
    QString phaseName() const { return phaseName(m_phase); }
    const QString &message() const { return m_message; }
    const QString &destination() const { return m_destination; }
    const std::optional<QString> &lastTake() const { return m_lastTake; }
    const std::optional<QDateTime> &started() const { return m_started; }
    const std::optional<int> &countdown() const { return m_countdown; }

    // One part of every view, in view order, read from the views (for the
    // command line, logs and tests).
    QStringList cameraIDs() const { return column(&View::sourceID); }
    QStringList viewNames() const { return column(&View::viewName); }
    QStringList micIDs() const { return column(&View::micID); }
    QStringList resolutions() const { return column(&View::resolution); }
    QStringList states() const { return column(&View::stateText); }
    QStringList interruptions() const { return column(&View::interruption); }
    QList<ViewStatus> viewStatuses() const { return column(&View::status); }
    ViewColumn<LogoOverlay> logos() const { return {*m_views, &View::logo}; }

    // Derived from phase on every read.
    bool locked() const { return lockedIn(m_phase); }
    bool busy() const { return busyIn(m_phase); }
    bool setupEditable() const { return setupEditableIn(m_phase); }

    // ---- Writes of single view entries (the window's controls) -----------
    Q_INVOKABLE void setCameraID(int view, const QString &id);
    Q_INVOKABLE void setViewName(int view, const QString &name);
    Q_INVOKABLE void setMicID(int view, const QString &id);
    Q_INVOKABLE void setResolution(int view, const QString &resolution);
    void setLogo(int view, const LogoOverlay &logo);
    Q_INVOKABLE void setLogoEnabled(int view, bool enabled);
    Q_INVOKABLE void setLogoPosition(int view, const QString &rawValue);
    Q_INVOKABLE void setLogoWidthFraction(int view, double fraction);
    // Back to the default logo: no image, default position and size, off.
    Q_INVOKABLE void removeLogo(int view) { setLogo(view, LogoOverlay()); }
    void setDestination(const QString &folder);

    // ---- Sources and naming ----------------------------------------------
    Q_INVOKABLE void refresh();
    Q_INVOKABLE QString sourceName(int view) const;
    Q_INVOKABLE QString viewName(int view) const;
    QMap<int, QString> recordingFileNames() const;

    // ---- Previews, take, stop, release -------------------------------------
    Q_INVOKABLE void openPreviews();
    Q_INVOKABLE void record();
    Q_INVOKABLE void cancelCountdown();
    Q_INVOKABLE void stop();
    void releaseCameras(const QString &finalMessage, bool resetStates,
                        std::function<void()> completion = {});
    Q_INVOKABLE void closePreviews();
    void shutdownForQuit(std::function<void()> completion);

    // ---- Logo, folder, scenes ----------------------------------------------
    Q_INVOKABLE void chooseLogo(int view);
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void saveScene();
    Q_INVOKABLE void loadScene();
    // The flows behind the panels, for a location already chosen (also used
    // by the command line).
    void saveSceneTo(const QString &path);
    // refused: not idle; notLoaded: the file failed and the message says why.
    SceneLoad loadSceneFrom(const QString &path);

    // ---- Internal state, readable for tests and the command line ---------
    const QSet<int> &activeCaptures() const { return m_activeCaptures; }
    bool stopRequested() const { return m_stopRequested; }
    const std::optional<QString> &recordingLogURL() const { return m_recordingLogURL; }
    const QSet<int> &pending() const { return m_pending; }
    const QSet<int> &finished() const { return m_finished; }
    bool failed() const { return m_failed; }
    // openPreviews waits for the answer of a system dialog (the desktop
    // portal's on Wayland); the phase stays as it was meanwhile.
    bool screenPermissionPending() const { return m_screenAccessAsked; }
    bool countdownTimerRunning() const;
    const StudioServices &services() const { return m_services; }

    // Appends one time-stamped line to the current take's log.
    void appendRecordingLog(const QString &text);

    // QML-facing views of the state.
    QVariantList camerasVariant() const;
    QVariantList microphonesVariant() const;
    QVariantList screensVariant() const;
    QString lastTakeText() const { return m_lastTake.value_or(QString()); }
    QDateTime startedValue() const { return m_started.value_or(QDateTime()); }
    QVariant countdownVariant() const { return m_countdown ? QVariant(*m_countdown) : QVariant(); }

signals:
    void camerasChanged();
    void microphonesChanged();
    void screensChanged();
    // One part of some view changed (also announced to the window by the
    // view model, row by row); a write of several parts announces them in
    // this order.
    void cameraIDsChanged();
    void micIDsChanged();
    void viewNamesChanged();
    void logosChanged();
    void resolutionsChanged();
    void statesChanged(); // state texts or statuses
    void interruptionsChanged();
    void recordersChanged();
    void previewRecordersChanged();
    void phaseChanged();
    void messageChanged();
    void destinationChanged();
    void lastTakeChanged();
    void startedChanged();
    void countdownChanged();
    // The screen permission's system dialog opened or was answered.
    void screenPermissionPendingChanged();

private:
    friend struct StudioTestPeer;

    // Whole-property writes; each announces the change once.
    void setCameras(QList<CaptureDevicePtr> value);
    void setMicrophones(QList<CaptureDevicePtr> value);
    void setScreens(QList<ScreenChoice> value);
    void setRecorders(QMap<int, RecorderPtr> value);
    void setPreviewRecorders(QMap<int, RecorderPtr> value);
    void setPhase(Phase value);
    void setMessage(const QString &value);
    void setLastTake(std::optional<QString> value);
    void setStarted(std::optional<QDateTime> value);
    void setCountdown(std::optional<int> value);

    // The view writes: every one goes through the model, which announces the
    // changed rows and roles; the studio then announces the changed parts.
    void updateView(int view, const std::function<void(View &)> &change);
    void updateEachView(const std::function<void(int view, View &)> &change);
    void announce(View::Fields fields);
    void setState(int view, const QString &text, ViewStatus status);
    // Every view back to ViewInactive with its text.
    void setStates(const QStringList &texts);
    void setInterruption(int view, const QString &text);
    void setInterruptions(const QStringList &texts);
    // The devices and screens the pickers list.
    void publishChoices();
    template <typename T> QList<T> column(T View::*part) const;

    // Steps that are not user actions.
    void recorderEvent(int view, const RecorderEvent &event);
    void recorderDiagnostic(int view, const QString &text);
    void prepare();
    // The answer of a screen permission request that came after openPreviews returned.
    void screenAccessAnswered(const std::optional<QString> &refused);
    void ready(int view, const std::optional<QString> &error);
    void beginRecording();
    void countdownTick();
    void stopAll(const QString &logLine, const QString &message);
    void watchFreeSpace();
    void checkFreeSpace();
    void freeSpaceAnswered(const FreeSpaceAnswer &answer);
    CaptureDevicePtr findDevice(const QList<CaptureDevicePtr> &list, const QString &id) const;

    StudioServices m_services;

    QList<CaptureDevicePtr> m_cameras;
    QList<CaptureDevicePtr> m_microphones;
    QList<ScreenChoice> m_screens;
    ViewModel *m_views; // a child, for QML to see it owned
    QMap<int, RecorderPtr> m_recorders;
    QMap<int, RecorderPtr> m_previewRecorders;
    Phase m_phase = Idle;
    QString m_message;
    QString m_destination;
    std::optional<QString> m_lastTake;
    std::optional<QDateTime> m_started;
    std::optional<int> m_countdown;

    QSet<int> m_activeCaptures;
    bool m_stopRequested = false;
    std::optional<QString> m_recordingLogURL;
    std::shared_ptr<ScheduledTask> m_countdownTimer;
    QSet<int> m_pending;
    QSet<int> m_finished;
    // Views whose logo export runs, with its time left once known.
    QHash<int, std::optional<double>> m_logoSecondsLeft;
    bool m_failed = false;
    // The screen permission's system dialog is open / has just said yes.
    bool m_screenAccessAsked = false;
    bool m_screenAccessGranted = false;
    // Recorders being closed by a release; kept alive until the last close ends.
    std::vector<RecorderPtr> m_releasing;
    // Views whose source failed while the previews were still opening.
    QSet<int> m_lostWhileOpening;
    std::shared_ptr<ScheduledTask> m_spaceWatch;
    bool m_spaceQueryRunning = false;

    // ---- Keeping up: views that lose pictures in a take -------------------
public:
    // Views whose recorder says, now, that their file is losing frames.
    const QSet<int> &losingFrames() const { return m_losingFrames; }
    // Views whose file lost pictures, decided as each file ends; the take
    // ends with warnings when there is any. Kept until the next take starts.
    const QSet<int> &lostPictureViews() const { return m_lostPictureViews; }
    // What each finished file of the take holds, as its recorder counted it.
    const QMap<int, FileSummary> &fileSummaries() const { return m_fileSummaries; }

signals:
    // A view's recorder began to report that its file is losing frames.
    void losingFramesStarted(int view);

private:
    void framesReported(int view, bool losing);
    // The view's file stopped being written: it is not losing frames any more.
    void framesEnded(int view);
    void showLosingFrames();
    bool losingFramesShown() const;
    void fileFinished(int view, const RecorderEvent &event);
    // The status line while logos are burned in, with the time until every
    // file is saved once known.
    QString addingLogosMessage() const;
    void rewriteManifestWithPictures();

    QSet<int> m_losingFrames;
    QSet<int> m_warnedFrames; // reported losing frames at some time in the take
    QSet<int> m_lostPictureViews;
    QMap<int, FileSummary> m_fileSummaries;
    std::optional<TakeManifest> m_takeManifest;
    // The status line while views lose frames, and the one it covers.
    QString m_losingFramesMessage;
    QString m_messageUnderLosingFrames;

    // ---- Capacity of this computer (studio_capacity.cpp) -----------------
    Q_PROPERTY(QString capacityWarning READ capacityWarning NOTIFY capacityWarningChanged)

public:
    // While previews are open: what would fit, when this computer may not
    // keep up with the views as they are set; empty when they fit or before
    // the estimate is in.
    const QString &capacityWarning() const { return m_capacityWarning; }

signals:
    void capacityWarningChanged();

private:
    static QString previewsReadyText();
    // Measures (off the main thread) whether the open views fit this computer.
    void startCapacityEstimate();
    void capacityMeasured(int round, const QList<CapacityView> &views,
                          const std::optional<CapacityMeasurement> &measurement);
    void capacityPhaseChanged();
    void setCapacityWarning(const QString &value);
    // Whether the take about to start leaves room for burning its logos in
    // while it is recorded; true while nothing is measured yet.
    bool logoWhileRecordingRoom();
    // The encoder settings of each view's file in the take about to start,
    // chosen from the estimate the take's log states (by view).
    QMap<int, EncoderSettings> takeEncoderSettings();

    QString m_capacityWarning;
    std::optional<QString> m_capacityLogLine;
    std::optional<CapacityMeasurement> m_capacityMeasurement;
    std::optional<CapacityEstimate> m_capacityEstimate; // of the views open
    // The encoder and preset of the files of a take that started before the
    // estimate came in; none once they follow an estimate.
    std::optional<QString> m_takeEncoderUnmeasured;
    int m_capacityRound = 0; // an answer for an earlier opening is dropped

    // ---- Logos burned in (studio_logo_burn_in.cpp) -----------------------
private:
    // Before the take's files are recorded: each active logo's picture is
    // kept with the take (for recovery), and each of those files gets its
    // burn-in.
    void prepareLogoBurnIns(const QString &folder, const QMap<int, QString> &fileNames);
    // The view's file has begun: its logo follows it when the take leaves room.
    void followLogo(int view);
    // A saved file whose logo is due is not finished yet: its logo is burned
    // in first, and the outcome is the file's last report. False when no
    // logo is due.
    bool burnInLogo(int view, const RecorderEvent &saved);
    void logoStep(int view, const LogoBurnInRun::Step &step,
                  const std::optional<FileSummary> &summary);

    // The burn-ins of the take's files, by view, until each file's last report.
    std::map<int, std::unique_ptr<LogoBurnInRun>> m_logoBurnIns;
    // Whether the take leaves room for following its recordings.
    bool m_logosWhileRecording = true;
};

template <typename T> QList<T> Studio::column(T View::*part) const
{
    QList<T> values;
    for (int view = 0; view < viewCount; ++view)
        values.append(viewAt(view).*part);
    return values;
}

} // namespace orvendel
