// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/audio_levels.h"
#include "capture/preview_feed.h"
#include "studio/studio.h"
#include "studio/view_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// Makes the studio a QML type of the views' module, so that views declare
// `required property Studio studio` and read its enums (Studio.Preview,
// Studio.ViewRecording). The application creates the one studio.
struct StudioQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::Studio)
    QML_NAMED_ELEMENT(Studio)
    QML_UNCREATABLE("The studio is created by the application.")
};

// The studio's views, one row per card (Studio.viewModel).
struct ViewModelQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::ViewModel)
    QML_ANONYMOUS
};

// A view's live picture, which preview hosts take.
struct PreviewFeedQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::PreviewFeed)
    QML_NAMED_ELEMENT(PreviewFeed)
    QML_UNCREATABLE("A recorder makes its preview feed.")
};

// A view's audio levels, which the meters show.
struct AudioLevelsQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::AudioLevels)
    QML_NAMED_ELEMENT(AudioLevels)
    QML_UNCREATABLE("A recorder makes its audio levels.")
};

} // namespace orvendel
