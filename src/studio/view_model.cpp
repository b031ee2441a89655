// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/view_model.h"
#include "format/take_format.h"

#include "capture/audio_levels.h"
#include "capture/preview_feed.h"
#include "capture/recorder.h"

#include <algorithm>

namespace orvendel {

namespace {

// Each picker row is a map with "text" and "value" keys, the {text, value} shape the header gives
// for the pickers' rows.
QVariantMap row(const QString &text, const QVariant &value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

// "Off" (or "No audio"), the listed ones, and the view's own value when it
// is not listed: a saved device that is away stays selected under its own row.
QVariantList choices(const QString &none, const QList<ViewModel::Choice> &listed,
                     const QString &current, const QString &unavailable)
{
    // The none row comes first and carries an empty value, the same value a view has when no
    // source or microphone is chosen.
    QVariantList rows{row(none, QString())};
    for (const auto &choice : listed)
        rows.append(row(choice.text, choice.value));
    // Example: listed values "a" and "b" with current "c" give four rows: none, a, b, then the
    // unavailable row with value "c". With current "a", or with current empty, only the first
    // three rows appear.
    const bool isListed =
        std::any_of(listed.cbegin(), listed.cend(), [&current](const ViewModel::Choice &choice) {
            return choice.value == current;
        });
    if (!current.isEmpty() && !isListed)
        rows.append(row(unavailable, current));
    return rows;
}

} // namespace

// Default names run "Perspective 1" to "Perspective 5", numbered from one while rows count from
// zero.
ViewModel::ViewModel(QObject *parent) : QAbstractListModel(parent)
{
    for (int n = 0; n < count; ++n)
        m_views[n].viewName = QStringLiteral("Perspective ") + QString::number(n + 1);
}

int ViewModel::rowCount(const QModelIndex &parent) const
{
    // Flat list: only the root has rows, and any valid parent has none, so views never expose
    // children.
    return parent.isValid() ? 0 : count;
}

QVariant ViewModel::data(const QModelIndex &index, int role) const
{
    // Child-level indexes are refused here, and value() then rejects rows outside 0..count-1.
    if (!index.isValid() || index.parent().isValid())
        return {};
    return value(index.row(), role);
}

QVariant ViewModel::value(int row, int role) const
{
    if (!validRow(row))
        return {};
    return valueOf(row, m_views[row], role);
}

QHash<int, QByteArray> ViewModel::roleNames() const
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

QVariant ViewModel::valueOf(int row, const View &view, int role) const
{
    // Each Role has a case. An int outside the enum matches none of them and falls through to the
    // empty QVariant at the end.
    switch (Role(role)) {
    case TitleRole:
        // The row number is zero-padded to two digits: row 0 gives "PERSPECTIVE 01" and row 4
        // gives "PERSPECTIVE 05".
        return QStringLiteral("PERSPECTIVE ") +
               QStringLiteral("%1").arg(row + 1, 2, 10, QChar('0'));
    case ViewNameRole:
        return view.viewName;
    case SourceIDRole:
        return view.sourceID;
    case SourceChoicesRole:
        // This role depends on m_listedSources as well as the view, so a new listing can change it
        // in every row at once.
        return choices(QStringLiteral("Off"), m_listedSources, view.sourceID,
                       QStringLiteral("Unavailable saved source"));
    case ResolutionRole:
        return view.resolution;
    case MicIDRole:
        return view.micID;
    case MicrophoneChoicesRole:
        return choices(QStringLiteral("No audio"), m_listedMicrophones, view.micID,
                       QStringLiteral("Unavailable saved input"));
    case LogoRole:
        return QVariant::fromValue(view.logo);
    case LogoNameRole:
        return view.logo.name;
    case LogoPositionRole:
        return rawValue(view.logo.position);
    case LogoWidthFractionRole:
        return view.logo.widthFraction;
    case LogoEnabledRole:
        return view.logo.enabled;
    case LogoHasImageRole:
        return view.logo.image.has_value();
    case ChooseLogoTextRole:
        return view.logo.image ? QStringLiteral("Replace PNG\u2026")
                               : QStringLiteral("Choose PNG logo\u2026");
    case StateTextRole:
        return view.stateText;
    case StatusRole:
        return int(view.status);
    case RecordingRole:
        return view.status == View::ViewRecording;
    case InterruptionRole:
        return view.interruption;
    case PreviewOpenRole:
        return view.preview != nullptr;
    case PreviewFeedRole:
        // A view without a preview gives a null QObject here, and false for PreviewOpenRole and
        // MeterLiveRole.
        return QVariant::fromValue<QObject *>(view.preview ? view.preview->previewFeed() : nullptr);
    case AudioLevelsRole:
        return QVariant::fromValue<QObject *>(view.preview ? view.preview->audioLevels() : nullptr);
    case MeterLiveRole:
        return view.preview && !view.micID.isEmpty();
    case MeterPlaceholderRole:
        // The placeholder text depends only on the microphone; whether it is shown is
        // MeterLiveRole's business.
        return view.micID.isEmpty() ? QStringLiteral("No audio selected")
                                    : QStringLiteral("Open previews to see input levels");
    }
    return {};
}

const View &ViewModel::at(int row) const
{
    Q_ASSERT(validRow(row));
    // Debug builds stop on a bad row. Otherwise the row is clamped to the nearest view, so row 7
    // reads row 4 and row -1 reads row 0.
    return m_views[std::clamp(row, 0, count - 1)];
}

View::Fields ViewModel::update(int row, const std::function<void(View &)> &change)
{
    // An invalid row never calls change and announces nothing.
    if (!validRow(row))
        return {};
    return write([&] { change(m_views[row]); });
}

View::Fields ViewModel::updateEach(const std::function<void(int, View &)> &change)
{
    // All edits run inside one write, so each changed row gets a single dataChanged however many
    // edits touched it.
    return write([&] {
        for (int row = 0; row < count; ++row)
            change(row, m_views[row]);
    });
}

void ViewModel::setListedSources(QList<Choice> sources)
{
    // The listing goes through write so that every row whose picker rows differ is announced, even
    // though no view changed.
    write([&] { m_listedSources = std::move(sources); });
}

void ViewModel::setListedMicrophones(QList<Choice> microphones)
{
    write([&] { m_listedMicrophones = std::move(microphones); });
}

ViewModel::Snapshot ViewModel::snapshot() const
{
    Snapshot values;
    for (int row = 0; row < count; ++row) {
        // Role values are stored in enum order, so index i holds role TitleRole + i. This relies
        // on the roles being contiguous up to LastRole.
        for (int role = TitleRole; role <= LastRole; ++role)
            values[row].append(valueOf(row, m_views[row], role));
    }
    return values;
}

View::Fields ViewModel::write(const std::function<void()> &change)
{
    // Both the views and every role value are captured before the change, so field and role
    // differences compare against the state before the edit. Every write computes all roles of all
    // rows twice.
    const std::array<View, count> viewsBefore = m_views;
    const Snapshot before = snapshot();
    change();
    const Snapshot after = snapshot();
    View::Fields fields;
    for (int row = 0; row < count; ++row) {
        // Changed fields from all rows are OR-ed into one result.
        fields |= View::difference(viewsBefore[row], m_views[row]);
        QList<int> roles;
        for (int i = 0; i < before[row].size(); ++i) {
            // Example: an edit that only renames row 2 leaves all values equal except
            // ViewNameRole, so row 2 gets one dataChanged listing just that role.
            if (before[row][i] != after[row][i])
                roles.append(TitleRole + i);
        }
        if (!roles.isEmpty())
            emit dataChanged(index(row), index(row), roles);
    }
    return fields;
}

QVariantList ViewModel::resolutionChoices()
{
    QVariantList rows;
    // The row text reads as label · width × height, and the value is the label alone.
    for (const take::Resolution &step : take::resolutionLadder)
        rows << row(QStringLiteral("%1 \u00b7 %2 \u00d7 %3")
                        .arg(step.label)
                        .arg(step.size.width())
                        .arg(step.size.height()),
                    QString(step.label));
    return rows;
}

QVariantList ViewModel::logoPositionChoices()
{
    QVariantList rows;
    for (const LogoPosition position : allLogoPositions())
        rows.append(row(rawValue(position), rawValue(position)));
    return rows;
}

QVariantList ViewModel::logoSizeChoices()
{
    // Values are LogoOverlay's width constants; the texts name them.
    return {row(QStringLiteral("Small"), LogoOverlay::smallWidth),
            row(QStringLiteral("Medium"), LogoOverlay::mediumWidth),
            row(QStringLiteral("Large"), LogoOverlay::largeWidth)};
}

} // namespace orvendel
