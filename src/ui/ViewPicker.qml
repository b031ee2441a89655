// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls

// A pop-up of rows ({ text, value }) that shows the row whose value is
// `value`, or none. The rows and the selection are applied together, rows
// first, whenever either changes, so the shown row never depends on which
// of the two bindings Qt happens to update first. Picking a row calls
// picked(value); the owner writes it to the studio, and the selection then
// follows the studio's value again (also when the write was refused).
ComboBox {
    id: picker
    property var rows: []
    property var value
    signal picked(var value)

    textRole: "text"
    valueRole: "value"
    Accessible.name: accessibleLabel
    property string accessibleLabel: ""

    function sync() {
        if (model !== rows)
            model = rows
        currentIndex = rows.findIndex(r => r.value === value)
    }
    onRowsChanged: sync()
    onValueChanged: sync()
    Component.onCompleted: sync()
    onActivated: (index) => {
        picked(rows[index].value)
        sync()
    }
}
