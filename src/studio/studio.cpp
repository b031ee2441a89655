// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"

#include "capture/media_types.h"
#include "platform/scheduler.h"

#include <QStandardPaths>
#include <QThreadPool>

#include <chrono>

namespace orvendel {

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

qint64 StudioServices::steadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Studio::Studio(StudioServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_views(new ViewModel(this))
{
    m_message = QStringLiteral("Select cameras, then open previews.");
    m_destination = defaultDestination();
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

bool Studio::busyIn(Phase phase)
{
    return phase == Countdown || phase == Starting || phase == Recording || phase == Stopping;
}

bool Studio::setupEditableIn(Phase phase)
{
    return !busyIn(phase) && phase != Opening && phase != Closing;
}

bool Studio::countdownTimerRunning() const
{
    return m_countdownTimer && m_countdownTimer->isActive();
}

// ---- View writes ------------------------------------------------------------------

void Studio::updateView(int view, const std::function<void(View &)> &change)
{
    announce(m_views->update(view, change));
}

void Studio::updateEachView(const std::function<void(int, View &)> &change)
{
    announce(m_views->updateEach(change));
}

void Studio::announce(View::Fields fields)
{
    using Field = View::Field;
    static constexpr std::pair<Field, void (Studio::*)()> signalOf[] = {
        {Field::source, &Studio::cameraIDsChanged},
        {Field::microphone, &Studio::micIDsChanged},
        {Field::viewName, &Studio::viewNamesChanged},
        {Field::logo, &Studio::logosChanged},
        {Field::resolution, &Studio::resolutionsChanged},
        {Field::state, &Studio::statesChanged},
        {Field::interruption, &Studio::interruptionsChanged},
    };
    for (const auto &[field, signal] : signalOf) {
        if (fields.testFlag(field))
            (this->*signal)();
    }
}

void Studio::setCameraID(int view, const QString &id)
{
    updateView(view, [&](View &s) { s.sourceID = id; });
}

void Studio::setViewName(int view, const QString &name)
{
    updateView(view, [&](View &s) { s.viewName = name; });
}

void Studio::setMicID(int view, const QString &id)
{
    updateView(view, [&](View &s) { s.micID = id; });
}

void Studio::setResolution(int view, const QString &resolution)
{
    updateView(view, [&](View &s) { s.resolution = resolution; });
}

void Studio::setLogo(int view, const LogoOverlay &logo)
{
    updateView(view, [&](View &s) { s.logo = logo; });
}

void Studio::setLogoEnabled(int view, bool enabled)
{
    updateView(view, [&](View &s) { s.logo.enabled = enabled; });
}

void Studio::setLogoPosition(int view, const QString &raw)
{
    if (const auto position = logoPositionFromRawValue(raw))
        updateView(view, [&](View &s) { s.logo.position = *position; });
}

void Studio::setLogoWidthFraction(int view, double fraction)
{
    updateView(view, [&](View &s) { s.logo.widthFraction = fraction; });
}

void Studio::setState(int view, const QString &text, ViewStatus status)
{
    updateView(view, [&](View &s) {
        s.stateText = text;
        s.status = status;
    });
}

void Studio::setStates(const QStringList &texts)
{
    Q_ASSERT(texts.size() == viewCount);
    updateEachView([&](int view, View &s) {
        s.stateText = texts.value(view);
        s.status = ViewInactive;
    });
}

void Studio::setInterruption(int view, const QString &text)
{
    updateView(view, [&](View &s) { s.interruption = text; });
}

void Studio::setInterruptions(const QStringList &texts)
{
    Q_ASSERT(texts.size() == viewCount);
    updateEachView([&](int view, View &s) { s.interruption = texts.value(view); });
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
    publishChoices();
    emit camerasChanged();
}

void Studio::setMicrophones(QList<CaptureDevicePtr> value)
{
    m_microphones = std::move(value);
    publishChoices();
    emit microphonesChanged();
}

void Studio::setScreens(QList<ScreenChoice> value)
{
    m_screens = std::move(value);
    publishChoices();
    emit screensChanged();
}

void Studio::publishChoices()
{
    QList<ViewModel::Choice> sources;
    for (const auto &camera : std::as_const(m_cameras)) {
        if (camera)
            sources.append({camera->localizedName(), camera->uniqueID()});
    }
    for (const auto &screen : std::as_const(m_screens))
        sources.append({screen.name, screen.id()});
    m_views->setListedSources(std::move(sources));
    QList<ViewModel::Choice> microphones;
    for (const auto &microphone : std::as_const(m_microphones)) {
        if (microphone)
            microphones.append({microphone->localizedName(), microphone->uniqueID()});
    }
    m_views->setListedMicrophones(std::move(microphones));
}

void Studio::setRecorders(QMap<int, RecorderPtr> value)
{
    m_recorders = std::move(value);
    emit recordersChanged();
}

void Studio::setPreviewRecorders(QMap<int, RecorderPtr> value)
{
    m_previewRecorders = std::move(value);
    updateEachView([this](int view, View &s) { s.preview = m_previewRecorders.value(view).get(); });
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

} // namespace orvendel
