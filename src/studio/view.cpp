// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/view.h"

namespace orvendel {

// Compares field by field; the state flag is set when either the text or the status differs, and
// two equal views give no flags.
View::Fields View::difference(const View &a, const View &b)
{
    Fields fields;
    fields.setFlag(Field::source, a.sourceID != b.sourceID);
    fields.setFlag(Field::microphone, a.micID != b.micID);
    fields.setFlag(Field::viewName, a.viewName != b.viewName);
    fields.setFlag(Field::logo, !(a.logo == b.logo));
    fields.setFlag(Field::resolution, a.resolution != b.resolution);
    fields.setFlag(Field::state, a.stateText != b.stateText || a.status != b.status);
    fields.setFlag(Field::interruption, a.interruption != b.interruption);
    fields.setFlag(Field::preview, a.preview != b.preview);
    return fields;
}

} // namespace orvendel
