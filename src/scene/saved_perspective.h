// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "scene/saved_logo.h"

#include <QString>

#include <optional>

namespace orvendel {

// One perspective view of a scene file.
struct SavedPerspective
{
    QString name;                      // the view name exactly as typed
    QString sourceID;                  // camera unique ID, "screen:" + display ID, or empty
    QString sourceName;                // the source's name when saved, for messages on load
    QString audioID;                   // microphone unique ID, or empty
    QString audioName;                 // the microphone's name when saved, or "No audio"
    std::optional<QString> resolution; // none: the scene's quality applies
    SavedLogo logo;

    bool operator==(const SavedPerspective &) const = default;
};

} // namespace orvendel
