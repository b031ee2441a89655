// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/dialogs.h"

#include <QString>

namespace orvendel {

// The desktop's own file chooser, through the desktop portal's FileChooser
// interface on the session bus (OpenFile, SaveFile), attached to our window
// as its parent (platform/parent_window.h). Like the panels it stands in
// for, each call returns only once the user has answered; meanwhile the
// application's events keep running, but no input reaches our windows.
class PortalFileChooser
{
public:
    enum class Outcome {
        chosen,
        cancelled,
        unavailable, // no portal, no file chooser behind it, or it failed to ask:
                     // the caller shows its own panel instead
    };
    struct Answer
    {
        Outcome outcome = Outcome::unavailable;
        QString path; // a local path, when chosen
    };

    static Answer open(const OpenPanelOptions &options);
    static Answer save(const SavePanelOptions &options);
};

// A Qt name filter ("PNG images (*.png *.PNG)") as the portal's filter: its
// name and its glob patterns. Exposed for tests.
struct PortalFileFilter
{
    QString name;
    QStringList patterns;
};
PortalFileFilter portalFileFilter(const QString &nameFilter);

} // namespace orvendel
