#pragma once

#include "studio/slot.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <array>
#include <functional>

namespace orvendel {

// The five slots as the window's cards see them: one row per slot, one role
// per thing a card shows, derived texts and flags included. Every write goes
// through update() or updateEach(), which announce exactly the rows and roles
// whose values changed, so a card re-reads only what concerns it.
class SlotModel : public QAbstractListModel
{
    Q_OBJECT
    // The pickers' fixed rows ({text, value}).
    Q_PROPERTY(QVariantList resolutionChoices READ resolutionChoices CONSTANT)
    Q_PROPERTY(QVariantList logoPositionChoices READ logoPositionChoices CONSTANT)
    Q_PROPERTY(QVariantList logoSizeChoices READ logoSizeChoices CONSTANT)

public:
    static constexpr int count = 5;

    enum Role {
        TitleRole = Qt::UserRole + 1, // "PERSPECTIVE 01"
        ViewNameRole,                 // as typed
        SourceIDRole,
        SourceChoicesRole, // the source picker's rows
        ResolutionRole,
        MicIDRole,
        MicrophoneChoicesRole, // the audio picker's rows
        LogoRole,              // the whole LogoOverlay, for the preview
        LogoNameRole,
        LogoPositionRole, // its raw value ("Top right")
        LogoWidthFractionRole,
        LogoEnabledRole,
        LogoHasImageRole,
        ChooseLogoTextRole, // the choose button's text
        StateTextRole,
        StatusRole, // a Slot::Status
        RecordingRole,
        InterruptionRole,
        PreviewOpenRole,      // the slot has a preview recorder
        PreviewFeedRole,      // its picture, or null
        AudioLevelsRole,      // its levels, or null
        MeterLiveRole,        // the meter shows levels: previews open with a microphone
        MeterPlaceholderRole, // what the meter shows while it is not live
        LastRole = MeterPlaceholderRole,
    };
    Q_ENUM(Role)

    // A listed camera, screen or microphone, as a picker row shows it.
    struct Choice
    {
        QString text;
        QString value;
    };

    explicit SlotModel(QObject *parent = nullptr);

    static bool validRow(int row) { return row >= 0 && row < count; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // data() for a row number.
    QVariant value(int row, int role) const;

    // A row outside 0..4 is a programming error.
    const Slot &at(int row) const;

    // The one write path. change edits slot row in place; afterwards every
    // changed role of that row is announced in one dataChanged. Returns the
    // fields that changed (none for a row outside 0..4).
    Slot::Fields update(int row, const std::function<void(Slot &)> &change);
    // Edits every slot, then announces each changed row once.
    Slot::Fields updateEach(const std::function<void(int row, Slot &)> &change);

    // What the pickers list besides "Off" / "No audio" and a saved value
    // that is not listed.
    void setListedSources(QList<Choice> sources);
    void setListedMicrophones(QList<Choice> microphones);

    static QVariantList resolutionChoices();
    static QVariantList logoPositionChoices();
    static QVariantList logoSizeChoices();

private:
    using Snapshot = std::array<QVariantList, count>;
    Snapshot snapshot() const;
    QVariant valueOf(int row, const Slot &slot, int role) const;
    Slot::Fields write(const std::function<void()> &change);

    std::array<Slot, count> m_slots;
    QList<Choice> m_listedSources;
    QList<Choice> m_listedMicrophones;
};

} // namespace orvendel
