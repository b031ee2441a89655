// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_names.h"

#include "platform/app_info.h"

namespace orvendel {

ControlNames ControlNames::current()
{
    return forIdentifier(AppInfo::current().identifier);
}

ControlNames ControlNames::forIdentifier(const QString &identifier)
{
    ControlNames names;
    names.service = identifier;
    QString path = identifier;
    // An object path allows only letters, digits and underscores between
    // its slashes.
    for (QChar &c : path) {
        if (c == QLatin1Char('.'))
            c = QLatin1Char('/');
        else if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    }
    names.path = QLatin1Char('/') + path;
    names.interface = identifier + QStringLiteral(".Control");
    names.notNow = identifier + QStringLiteral(".Error.NotNow");
    names.refused = identifier + QStringLiteral(".Error.Refused");
    return names;
}

} // namespace orvendel
