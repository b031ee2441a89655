// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/view.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <array>
#include <functional>

namespace orvendel {

// The five views as the window's cards see them: one row per view, one role
// per thing a card shows, derived texts and flags included. Every write goes
// through update() or updateEach(), which announce exactly the rows and roles
// whose values changed, so a card re-reads only what concerns it.
class ViewModel : public QAbstractListModel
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
        StatusRole, // a View::Status
        RecordingRole,
        InterruptionRole,
        PreviewOpenRole,      // the view has a preview recorder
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

    explicit ViewModel(QObject *parent = nullptr);

    static bool validRow(int row) { return row >= 0 && row < count; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // data() for a row number.
    QVariant value(int row, int role) const;

    // A row outside 0..4 is a programming error.
    const View &at(int row) const;

    // The one write path. change edits view row in place; afterwards every
    // changed role of that row is announced in one dataChanged. Returns the
    // fields that changed (none for a row outside 0..4).
    View::Fields update(int row, const std::function<void(View &)> &change);
    // Edits every view, then announces each changed row once.
    View::Fields updateEach(const std::function<void(int row, View &)> &change);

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
    QVariant valueOf(int row, const View &view, int role) const;
    View::Fields write(const std::function<void()> &change);

    std::array<View, count> m_views;
    QList<Choice> m_listedSources;
    QList<Choice> m_listedMicrophones;
};

} // namespace orvendel
