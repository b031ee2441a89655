#include "studio/slot_model.h"
#include "format/take_format.h"

#include "capture/audio_levels.h"
#include "capture/preview_feed.h"
#include "capture/recorder.h"

#include <algorithm>

namespace orvendel {

namespace {

QVariantMap row(const QString &text, const QVariant &value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

// "Off" (or "No audio"), the listed ones, and the slot's own value when it
// is not listed: a saved device that is away stays selected under its own row.
QVariantList choices(const QString &none, const QList<SlotModel::Choice> &listed,
                     const QString &current, const QString &unavailable)
{
    QVariantList rows{row(none, QString())};
    for (const auto &choice : listed)
        rows.append(row(choice.text, choice.value));
    const bool isListed =
        std::any_of(listed.cbegin(), listed.cend(), [&current](const SlotModel::Choice &choice) {
            return choice.value == current;
        });
    if (!current.isEmpty() && !isListed)
        rows.append(row(unavailable, current));
    return rows;
}

} // namespace

SlotModel::SlotModel(QObject *parent) : QAbstractListModel(parent)
{
    for (int n = 0; n < count; ++n)
        m_slots[n].viewName = QStringLiteral("Perspective ") + QString::number(n + 1);
}

int SlotModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count;
}

QVariant SlotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid())
        return {};
    return value(index.row(), role);
}

QVariant SlotModel::value(int row, int role) const
{
    if (!validRow(row))
        return {};
    return valueOf(row, m_slots[row], role);
}

QHash<int, QByteArray> SlotModel::roleNames() const
{
    return {
        {TitleRole, "title"},
        {ViewNameRole, "viewName"},
        {SourceIDRole, "sourceID"},
        {SourceChoicesRole, "sourceChoices"},
        {ResolutionRole, "resolution"},
        {MicIDRole, "micID"},
        {MicrophoneChoicesRole, "microphoneChoices"},
        {LogoRole, "logo"},
        {LogoNameRole, "logoName"},
        {LogoPositionRole, "logoPosition"},
        {LogoWidthFractionRole, "logoWidthFraction"},
        {LogoEnabledRole, "logoEnabled"},
        {LogoHasImageRole, "logoHasImage"},
        {ChooseLogoTextRole, "chooseLogoText"},
        {StateTextRole, "stateText"},
        {StatusRole, "status"},
        {RecordingRole, "recording"},
        {InterruptionRole, "interruption"},
        {PreviewOpenRole, "previewOpen"},
        {PreviewFeedRole, "previewFeed"},
        {AudioLevelsRole, "audioLevels"},
        {MeterLiveRole, "meterLive"},
        {MeterPlaceholderRole, "meterPlaceholder"},
    };
}

QVariant SlotModel::valueOf(int row, const Slot &slot, int role) const
{
    switch (Role(role)) {
    case TitleRole:
        return QStringLiteral("PERSPECTIVE ") +
               QStringLiteral("%1").arg(row + 1, 2, 10, QChar('0'));
    case ViewNameRole:
        return slot.viewName;
    case SourceIDRole:
        return slot.sourceID;
    case SourceChoicesRole:
        return choices(QStringLiteral("Off"), m_listedSources, slot.sourceID,
                       QStringLiteral("Unavailable saved source"));
    case ResolutionRole:
        return slot.resolution;
    case MicIDRole:
        return slot.micID;
    case MicrophoneChoicesRole:
        return choices(QStringLiteral("No audio"), m_listedMicrophones, slot.micID,
                       QStringLiteral("Unavailable saved input"));
    case LogoRole:
        return QVariant::fromValue(slot.logo);
    case LogoNameRole:
        return slot.logo.name;
    case LogoPositionRole:
        return rawValue(slot.logo.position);
    case LogoWidthFractionRole:
        return slot.logo.widthFraction;
    case LogoEnabledRole:
        return slot.logo.enabled;
    case LogoHasImageRole:
        return slot.logo.image.has_value();
    case ChooseLogoTextRole:
        return slot.logo.image ? QStringLiteral("Replace PNG\u2026")
                               : QStringLiteral("Choose PNG logo\u2026");
    case StateTextRole:
        return slot.stateText;
    case StatusRole:
        return int(slot.status);
    case RecordingRole:
        return slot.status == Slot::SlotRecording;
    case InterruptionRole:
        return slot.interruption;
    case PreviewOpenRole:
        return slot.preview != nullptr;
    case PreviewFeedRole:
        return QVariant::fromValue<QObject *>(slot.preview ? slot.preview->previewFeed() : nullptr);
    case AudioLevelsRole:
        return QVariant::fromValue<QObject *>(slot.preview ? slot.preview->audioLevels() : nullptr);
    case MeterLiveRole:
        return slot.preview && !slot.micID.isEmpty();
    case MeterPlaceholderRole:
        return slot.micID.isEmpty() ? QStringLiteral("No audio selected")
                                    : QStringLiteral("Open previews to see input levels");
    }
    return {};
}

const Slot &SlotModel::at(int row) const
{
    Q_ASSERT(validRow(row));
    return m_slots[std::clamp(row, 0, count - 1)];
}

Slot::Fields SlotModel::update(int row, const std::function<void(Slot &)> &change)
{
    if (!validRow(row))
        return {};
    return write([&] { change(m_slots[row]); });
}

Slot::Fields SlotModel::updateEach(const std::function<void(int, Slot &)> &change)
{
    return write([&] {
        for (int row = 0; row < count; ++row)
            change(row, m_slots[row]);
    });
}

void SlotModel::setListedSources(QList<Choice> sources)
{
    write([&] { m_listedSources = std::move(sources); });
}

void SlotModel::setListedMicrophones(QList<Choice> microphones)
{
    write([&] { m_listedMicrophones = std::move(microphones); });
}

SlotModel::Snapshot SlotModel::snapshot() const
{
    Snapshot values;
    for (int row = 0; row < count; ++row) {
        for (int role = TitleRole; role <= LastRole; ++role)
            values[row].append(valueOf(row, m_slots[row], role));
    }
    return values;
}

Slot::Fields SlotModel::write(const std::function<void()> &change)
{
    const std::array<Slot, count> slotsBefore = m_slots;
    const Snapshot before = snapshot();
    change();
    const Snapshot after = snapshot();
    Slot::Fields fields;
    for (int row = 0; row < count; ++row) {
        fields |= Slot::difference(slotsBefore[row], m_slots[row]);
        QList<int> roles;
        for (int i = 0; i < before[row].size(); ++i) {
            if (before[row][i] != after[row][i])
                roles.append(TitleRole + i);
        }
        if (!roles.isEmpty())
            emit dataChanged(index(row), index(row), roles);
    }
    return fields;
}

QVariantList SlotModel::resolutionChoices()
{
    QVariantList rows;
    for (const take::Resolution &step : take::resolutionLadder)
        rows << row(QStringLiteral("%1 \u00b7 %2 \u00d7 %3")
                        .arg(step.label)
                        .arg(step.size.width())
                        .arg(step.size.height()),
                    QString(step.label));
    return rows;
}

QVariantList SlotModel::logoPositionChoices()
{
    QVariantList rows;
    for (const LogoPosition position : allLogoPositions())
        rows.append(row(rawValue(position), rawValue(position)));
    return rows;
}

QVariantList SlotModel::logoSizeChoices()
{
    return {row(QStringLiteral("Small"), LogoOverlay::smallWidth),
            row(QStringLiteral("Medium"), LogoOverlay::mediumWidth),
            row(QStringLiteral("Large"), LogoOverlay::largeWidth)};
}

} // namespace orvendel
