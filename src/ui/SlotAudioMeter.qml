// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Orvendel
import QtQuick.Layouts

// The live meter of the view's levels while it is live, otherwise a
// one-line placeholder. The live meter exists only while it is shown.
Item {
    id: root
    property AudioLevels levels: null
    property bool live: false
    property string placeholder: ""
    implicitHeight: live ? loader.implicitHeight : placeholderRow.implicitHeight

    Loader {
        id: loader
        width: parent.width
        active: root.live
        sourceComponent: Component {
            LiveAudioMeter { objectName: "liveMeter" }
        }
    }
    Binding {
        target: loader.item
        property: "levels"
        value: root.levels
    }
    Item {
        id: placeholderRow
        visible: !root.live
        width: parent.width
        implicitHeight: row.implicitHeight + 10
        RowLayout {
            id: row
            y: 5
            spacing: 6
            Text { text: "\u223f"; color: Qt.rgba(1, 1, 1, 0.55); font.pixelSize: 13 }
            Text {
                objectName: "meterPlaceholder"
                text: root.placeholder
                color: Qt.rgba(1, 1, 1, 0.55)
                font.pixelSize: 11
            }
        }
    }
}
