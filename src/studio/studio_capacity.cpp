// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "format/take_format.h"
#include "studio/studio.h"

#include "capacity/encoder_choice.h"
#include "capture/media_platform.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <QPointer>
#include <QThread>

namespace orvendel {

namespace {

// Files are written at the take's rate whatever the source sends.
constexpr double recordedFps = take::frameRate;

} // namespace

// capacityMeasured compares the status line with this exact text to tell whether any message has
// replaced it since the previews opened.
QString Studio::previewsReadyText()
{
    return QStringLiteral("Previews ready. Record starts all selected sources.");
}

// Returns without measuring when the platform offers no probe or the services cannot run work in
// the background. The views measured are the open recorders in ascending view order, each at its
// resolution's size and the take's frame rate. The probe runs off the main thread, and its answer
// is handed back on the main queue.
void Studio::startCapacityEstimate()
{
    MediaPlatform *platform = m_services.platform;
    MediaPlatform::CapacityProbe probe = platform ? platform->capacityProbe() : nullptr;
    if (!probe || !m_services.runInBackground)
        return;
    // Logged when a take starts; forgotten when the sources are released.
    connect(this, &Studio::phaseChanged, this, &Studio::capacityPhaseChanged, Qt::UniqueConnection);
    // Each opening gets a new round, so an answer for an earlier one no longer matches and is
    // dropped.
    const int round = ++m_capacityRound;
    QList<CapacityView> views;
    for (const int view : m_recorders.keys()) {
        const QString resolution = viewAt(view).resolution;
        views.append({resolution, capacityViewSize(resolution), recordedFps});
    }
    // The QPointer turns null if the studio is destroyed while the probe runs, and the answer is
    // then discarded.
    const QPointer<Studio> weak(this);
    m_services.runInBackground([weak, probe = std::move(probe), round, views] {
        const std::optional<CapacityMeasurement> measurement = probe();
        onMainQueue([weak, round, views, measurement] {
            if (weak)
                weak->capacityMeasured(round, views, measurement);
        });
    });
}

// Answers for a past round, failed probes, and answers that arrive while sources are released,
// opening or closing are ignored. The estimate is kept for takeEncoderSettings, and its text for
// the next take's log.
void Studio::capacityMeasured(int round, const QList<CapacityView> &views,
                              const std::optional<CapacityMeasurement> &measurement)
{
    if (round != m_capacityRound || !measurement)
        return;
    if (m_phase == Idle || m_phase == Opening || m_phase == Closing)
        return;
    m_capacityMeasurement = measurement;
    const CapacityEstimate estimate = estimateCapacity(views, *measurement);
    // The next take's files are encoded at the preset this line names.
    m_capacityEstimate = estimate;
    const QString line = capacityLogText(views, *measurement, estimate);
    qCInfo(lcStudio).noquote() << line;
    m_capacityLogLine = line;
    setCapacityWarning(estimate.warning);
    // Said before Record, in place of the plain "ready"; a message the user
    // has caused since stays.
    if (m_phase == Preview && m_message == previewsReadyText() && !estimate.warning.isEmpty())
        setMessage(QStringLiteral("Previews ready. ") + estimate.warning);
    // The take started before the estimate came in: its files were set up
    // without it.
    if (m_phase == Starting || m_phase == Recording) {
        // capacityPhaseChanged had nothing to log when this take reached Starting, so the line is
        // written here instead.
        appendRecordingLog(line);
        if (m_takeEncoderUnmeasured)
            appendRecordingLog(QStringLiteral("This take's files were set up before the "
                                              "measurement came in: ") +
                               *m_takeEncoderUnmeasured);
    }
}

// Reaching Idle, Opening or Closing advances the round, so an answer still running is dropped. It
// also forgets the measurement, estimate and warning.
void Studio::capacityPhaseChanged()
{
    if (m_phase == Starting && m_capacityLogLine)
        appendRecordingLog(*m_capacityLogLine);
    if (m_phase == Idle || m_phase == Opening || m_phase == Closing) {
        ++m_capacityRound;
        m_capacityLogLine.reset();
        m_capacityMeasurement.reset();
        m_capacityEstimate.reset();
        setCapacityWarning(QString());
    }
}

// With no measurement yet, or no active logo among the open views, logos follow the recording.
// Otherwise the full estimate for all views decides whether the logo views fit beside them.
bool Studio::logoWhileRecordingRoom()
{
    // For measuring the follow on a machine busy with other work:
    // ORVENDEL_LOGO_FOLLOW=1 follows whatever the estimate says (=0 never
    // follows, see LogoRenderer::follow).
    if (qEnvironmentVariable("ORVENDEL_LOGO_FOLLOW") == QLatin1String("1"))
        return true;
    if (!m_capacityMeasurement)
        return true;
    QList<CapacityView> views;
    QList<CapacityView> logoViews;
    for (const int view : m_recorders.keys()) {
        const View &s = viewAt(view);
        const CapacityView capacityView{s.resolution, capacityViewSize(s.resolution), recordedFps};
        views.append(capacityView);
        if (s.logo.isActive())
            logoViews.append(capacityView);
    }
    if (logoViews.isEmpty())
        return true;
    const CapacityEstimate estimate = estimateCapacity(views, *m_capacityMeasurement);
    const LogoFollowEstimate follow =
        estimateLogoFollow(logoViews, estimate, *m_capacityMeasurement);
    qCInfo(lcStudio).noquote() << follow.logText;
    return follow.room;
}

// chooseEncoderSettings returns one entry per view in the order given, and entry i is mapped back
// to viewOrder[i]. For example, with recorders at views 1 and 3, chosen[0] goes to view 1 and
// chosen[1] to view 3. The thread count passed is never below 1.
QMap<int, EncoderSettings> Studio::takeEncoderSettings()
{
    const QList<int> viewOrder = m_recorders.keys(); // ascending
    QList<CapacityView> views;
    for (const int view : viewOrder) {
        const QString resolution = viewAt(view).resolution;
        views.append({resolution, capacityViewSize(resolution), recordedFps});
    }
    MediaPlatform *platform = m_services.platform;
    const H264Encoder encoder = platform ? platform->h264Encoder() : softwareH264Encoder();
    const QList<EncoderSettings> chosen = chooseEncoderSettings(
        encoder, views, m_capacityEstimate, std::max(1, QThread::idealThreadCount()));
    QMap<int, EncoderSettings> byView;
    for (qsizetype i = 0; i < viewOrder.size(); ++i)
        byView.insert(viewOrder.at(i), chosen.at(i));
    // When there is no estimate, the first file's encoder, plus its speed preset unless it is
    // hardware, is remembered so capacityMeasured can log it if the measurement arrives during the
    // take.
    m_takeEncoderUnmeasured.reset();
    if (!m_capacityEstimate && !chosen.isEmpty())
        m_takeEncoderUnmeasured =
            chosen.first().factory +
            (chosen.first().hardware ? QString() : QLatin1Char(' ') + chosen.first().speedPreset);
    return byView;
}

// Emits only when the text actually changes.
void Studio::setCapacityWarning(const QString &value)
{
    if (m_capacityWarning == value)
        return;
    m_capacityWarning = value;
    emit capacityWarningChanged();
}

} // namespace orvendel
