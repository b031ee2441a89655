pragma ComponentBehavior: Bound

import QtQuick
import Orvendel
import QtQuick.Layouts

// The live meter of the slot's levels while it is live, otherwise a
// one-line placeholder.
Item {
    id: root
    property AudioLevels levels: null
    property bool live: false
    property string placeholder: ""
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: parent.width
        sourceComponent: root.live ? liveMeter : placeholderRow
    }
    Component {
        id: liveMeter
        LiveAudioMeter { levels: root.levels }
    }
    Component {
        id: placeholderRow
        Item {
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
}
