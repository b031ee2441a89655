#include "studio/studio.h"

#include "capture/media_types.h"
#include "platform/scheduler.h"

#include <QStandardPaths>
#include <QThreadPool>

namespace orvendel {

namespace {

QStringList fiveTimes(const QString &text)
{
    return QStringList(Studio::slotCount, text);
}

} // namespace

QString Studio::defaultDestination()
{
    // The Movies folder as the platform reports it (the XDG videos folder);
    // created when a take first needs it.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation);
    return locations.isEmpty() ? QString() : locations.constFirst();
}

void StudioServices::runOnThreadPool(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

Studio::Studio(StudioServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    for (int n = 1; n <= slotCount; ++n)
        m_viewNames.append(QStringLiteral("Perspective ") + QString::number(n));
    m_cameraIDs = fiveTimes(QString());
    m_micIDs = fiveTimes(QString());
    for (int i = 0; i < slotCount; ++i)
        m_logos.append(LogoOverlay());
    m_states = fiveTimes(QStringLiteral("Not selected"));
    m_slotStatuses = QList<SlotStatus>(slotCount, SlotInactive);
    m_message = QStringLiteral("Select cameras, then open previews.");
    m_resolutions = fiveTimes(QStringLiteral("720p"));
    m_destination = defaultDestination();
    m_interruptions = fiveTimes(QString());
}

Studio::~Studio()
{
    if (m_countdownTimer)
        m_countdownTimer->cancel();
    if (m_spaceWatch)
        m_spaceWatch->cancel();
}

QString Studio::phaseName(Phase phase)
{
    switch (phase) {
    case Idle:
        return QStringLiteral("idle");
    case Opening:
        return QStringLiteral("opening");
    case Preview:
        return QStringLiteral("preview");
    case Countdown:
        return QStringLiteral("countdown");
    case Starting:
        return QStringLiteral("starting");
    case Recording:
        return QStringLiteral("recording");
    case Stopping:
        return QStringLiteral("stopping");
    case Closing:
        return QStringLiteral("closing");
    }
    return {};
}

bool Studio::locked() const
{
    return m_phase != Idle;
}

bool Studio::busy() const
{
    return m_phase == Countdown || m_phase == Starting || m_phase == Recording ||
           m_phase == Stopping;
}

bool Studio::countdownTimerRunning() const
{
    return m_countdownTimer && m_countdownTimer->isActive();
}

// ---- Slot entry writes --------------------------------------------------------

namespace {
bool validSlot(int slot)
{
    return slot >= 0 && slot < Studio::slotCount;
}
} // namespace

void Studio::setCameraID(int slot, const QString &id)
{
    if (!validSlot(slot))
        return;
    QStringList value = m_cameraIDs;
    value[slot] = id;
    setCameraIDs(value);
}

void Studio::setViewName(int slot, const QString &name)
{
    if (!validSlot(slot))
        return;
    QStringList value = m_viewNames;
    value[slot] = name;
    setViewNames(value);
}

void Studio::setMicID(int slot, const QString &id)
{
    if (!validSlot(slot))
        return;
    QStringList value = m_micIDs;
    value[slot] = id;
    setMicIDs(value);
}

void Studio::setResolution(int slot, const QString &resolution)
{
    if (!validSlot(slot))
        return;
    QStringList value = m_resolutions;
    value[slot] = resolution;
    setResolutions(value);
}

void Studio::setLogo(int slot, const LogoOverlay &logo)
{
    if (!validSlot(slot))
        return;
    QList<LogoOverlay> value = m_logos;
    value[slot] = logo;
    setLogos(value);
}

void Studio::setLogoEnabled(int slot, bool enabled)
{
    if (!validSlot(slot))
        return;
    LogoOverlay logo = m_logos.at(slot);
    logo.enabled = enabled;
    setLogo(slot, logo);
}

void Studio::setLogoPosition(int slot, const QString &raw)
{
    const auto position = logoPositionFromRawValue(raw);
    if (!validSlot(slot) || !position)
        return;
    LogoOverlay logo = m_logos.at(slot);
    logo.position = *position;
    setLogo(slot, logo);
}

void Studio::setLogoWidthFraction(int slot, double fraction)
{
    if (!validSlot(slot))
        return;
    LogoOverlay logo = m_logos.at(slot);
    logo.widthFraction = fraction;
    setLogo(slot, logo);
}

void Studio::setDestination(const QString &folder)
{
    m_destination = folder;
    emit destinationChanged();
}

// ---- Whole-property writes ------------------------------------------------------

void Studio::setCameras(QList<CaptureDevicePtr> value)
{
    m_cameras = std::move(value);
    emit camerasChanged();
}

void Studio::setMicrophones(QList<CaptureDevicePtr> value)
{
    m_microphones = std::move(value);
    emit microphonesChanged();
}

void Studio::setScreens(QList<ScreenChoice> value)
{
    m_screens = std::move(value);
    emit screensChanged();
}

// The slot arrays always hold five entries; a write of another length is a
// programming error and is refused.
void Studio::setCameraIDs(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_cameraIDs = std::move(value);
    emit cameraIDsChanged();
}

void Studio::setViewNames(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_viewNames = std::move(value);
    emit viewNamesChanged();
}

void Studio::setMicIDs(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_micIDs = std::move(value);
    emit micIDsChanged();
}

void Studio::setLogos(QList<LogoOverlay> value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_logos = std::move(value);
    emit logosChanged();
}

void Studio::setStates(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_states = std::move(value);
    m_slotStatuses = QList<SlotStatus>(slotCount, SlotInactive);
    emit statesChanged();
}

void Studio::setState(int slot, const QString &text, SlotStatus status)
{
    if (!validSlot(slot))
        return;
    m_states[slot] = text;
    m_slotStatuses[slot] = status;
    emit statesChanged();
}

void Studio::setRecorders(QMap<int, RecorderPtr> value)
{
    m_recorders = std::move(value);
    emit recordersChanged();
}

void Studio::setPreviewRecorders(QMap<int, RecorderPtr> value)
{
    m_previewRecorders = std::move(value);
    emit previewRecordersChanged();
}

void Studio::setPhase(Phase value)
{
    m_phase = value;
    // The free space is watched from the start of a take until it ends.
    if (m_spaceWatch && !busy()) {
        m_spaceWatch->cancel();
        m_spaceWatch.reset();
    }
    emit phaseChanged();
}

void Studio::setMessage(const QString &value)
{
    m_message = value;
    emit messageChanged();
}

void Studio::setResolutions(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_resolutions = std::move(value);
    emit resolutionsChanged();
}

void Studio::setLastTake(std::optional<QString> value)
{
    m_lastTake = std::move(value);
    emit lastTakeChanged();
}

void Studio::setStarted(std::optional<QDateTime> value)
{
    m_started = std::move(value);
    emit startedChanged();
}

void Studio::setCountdown(std::optional<int> value)
{
    m_countdown = value;
    emit countdownChanged();
}

void Studio::setInterruptions(QStringList value)
{
    Q_ASSERT(value.size() == slotCount);
    if (value.size() != slotCount)
        return;
    m_interruptions = std::move(value);
    emit interruptionsChanged();
}

void Studio::setInterruption(int slot, const QString &text)
{
    if (!validSlot(slot))
        return;
    QStringList value = m_interruptions;
    value[slot] = text;
    setInterruptions(value);
}

CaptureDevicePtr Studio::findDevice(const QList<CaptureDevicePtr> &list, const QString &id) const
{
    for (const auto &device : list) {
        if (device && device->uniqueID() == id)
            return device;
    }
    return nullptr;
}

// ---- QML-facing views -------------------------------------------------------------

namespace {
QVariantList devicesVariant(const QList<CaptureDevicePtr> &devices)
{
    QVariantList list;
    for (const auto &d : devices) {
        list.append(QVariantMap{{QStringLiteral("uniqueID"), d->uniqueID()},
                                {QStringLiteral("localizedName"), d->localizedName()}});
    }
    return list;
}
} // namespace

QVariantList Studio::camerasVariant() const
{
    return devicesVariant(m_cameras);
}

QVariantList Studio::microphonesVariant() const
{
    return devicesVariant(m_microphones);
}

QVariantList Studio::screensVariant() const
{
    QVariantList list;
    for (const auto &s : m_screens) {
        list.append(QVariantMap{{QStringLiteral("id"), s.id()},
                                {QStringLiteral("displayID"), s.displayID},
                                {QStringLiteral("name"), s.name}});
    }
    return list;
}

QVariantList Studio::logosVariant() const
{
    QVariantList list;
    for (const auto &logo : m_logos) {
        list.append(QVariantMap{{QStringLiteral("name"), logo.name},
                                {QStringLiteral("position"), rawValue(logo.position)},
                                {QStringLiteral("widthFraction"), logo.widthFraction},
                                {QStringLiteral("enabled"), logo.enabled},
                                {QStringLiteral("hasImage"), logo.image.has_value()},
                                {QStringLiteral("active"), logo.isActive()},
                                // The whole overlay, for the preview host's picture.
                                {QStringLiteral("overlay"), QVariant::fromValue(logo)}});
    }
    return list;
}

QVariantList Studio::slotStatusesVariant() const
{
    QVariantList list;
    for (const SlotStatus status : m_slotStatuses)
        list.append(int(status));
    return list;
}

QVariantMap Studio::previewRecordersVariant() const
{
    QVariantMap map;
    for (auto it = m_previewRecorders.cbegin(); it != m_previewRecorders.cend(); ++it)
        map.insert(QString::number(it.key()), QVariant::fromValue<QObject *>(it.value().get()));
    return map;
}

} // namespace orvendel
