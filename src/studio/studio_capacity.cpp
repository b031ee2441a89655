#include "format/take_format.h"
#include "studio/studio.h"

#include "capture/media_platform.h"
#include "platform/logging.h"
#include "platform/main_queue.h"

#include <QPointer>

namespace orvendel {

namespace {

// Files are written at the take's rate whatever the source sends.
constexpr double recordedFps = take::frameRate;

} // namespace

QString Studio::previewsReadyText()
{
    return QStringLiteral("Previews ready. Record starts all selected sources.");
}

void Studio::startCapacityEstimate()
{
    MediaPlatform *platform = m_services.platform;
    MediaPlatform::CapacityProbe probe = platform ? platform->capacityProbe() : nullptr;
    if (!probe || !m_services.runInBackground)
        return;
    // Logged when a take starts; forgotten when the sources are released.
    connect(this, &Studio::phaseChanged, this, &Studio::capacityPhaseChanged, Qt::UniqueConnection);
    const int round = ++m_capacityRound;
    QList<CapacityView> views;
    for (const int slot : m_recorders.keys()) {
        const QString resolution = slotAt(slot).resolution;
        views.append({resolution, capacityViewSize(resolution), recordedFps});
    }
    const QPointer<Studio> weak(this);
    m_services.runInBackground([weak, probe = std::move(probe), round, views] {
        const std::optional<CapacityMeasurement> measurement = probe();
        onMainQueue([weak, round, views, measurement] {
            if (weak)
                weak->capacityMeasured(round, views, measurement);
        });
    });
}

void Studio::capacityMeasured(int round, const QList<CapacityView> &views,
                              const std::optional<CapacityMeasurement> &measurement)
{
    if (round != m_capacityRound || !measurement)
        return;
    if (m_phase == Idle || m_phase == Opening || m_phase == Closing)
        return;
    m_capacityMeasurement = measurement;
    const CapacityEstimate estimate = estimateCapacity(views, *measurement);
    const QString line = capacityLogText(views, *measurement, estimate);
    qCInfo(lcStudio).noquote() << line;
    m_capacityLogLine = line;
    setCapacityWarning(estimate.warning);
    // Said before Record, in place of the plain "ready"; a message the user
    // has caused since stays.
    if (m_phase == Preview && m_message == previewsReadyText() && !estimate.warning.isEmpty())
        setMessage(QStringLiteral("Previews ready. ") + estimate.warning);
    // The take started before the estimate came in.
    if (m_phase == Starting || m_phase == Recording)
        appendRecordingLog(line);
}

void Studio::capacityPhaseChanged()
{
    if (m_phase == Starting && m_capacityLogLine)
        appendRecordingLog(*m_capacityLogLine);
    if (m_phase == Idle || m_phase == Opening || m_phase == Closing) {
        ++m_capacityRound;
        m_capacityLogLine.reset();
        m_capacityMeasurement.reset();
        setCapacityWarning(QString());
    }
}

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
    for (const int slot : m_recorders.keys()) {
        const Slot &s = slotAt(slot);
        const CapacityView view{s.resolution, capacityViewSize(s.resolution), recordedFps};
        views.append(view);
        if (s.logo.isActive())
            logoViews.append(view);
    }
    if (logoViews.isEmpty())
        return true;
    const CapacityEstimate estimate = estimateCapacity(views, *m_capacityMeasurement);
    const LogoFollowEstimate follow =
        estimateLogoFollow(logoViews, estimate, *m_capacityMeasurement);
    qCInfo(lcStudio).noquote() << follow.logText;
    return follow.room;
}

void Studio::setCapacityWarning(const QString &value)
{
    if (m_capacityWarning == value)
        return;
    m_capacityWarning = value;
    emit capacityWarningChanged();
}

} // namespace orvendel
