import QtQuick
import QtQuick.Layouts

// The live meter when the slot has a preview recorder and a microphone,
// otherwise a one-line placeholder.
Item {
    id: root
    property QtObject recorder: null
    property bool selected: false
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: parent.width
        sourceComponent: root.recorder && root.selected ? live : placeholder
    }
    Component {
        id: live
        LiveAudioMeter { levels: root.recorder ? root.recorder.audioLevels : null }
    }
    Component {
        id: placeholder
        Item {
            implicitHeight: row.implicitHeight + 10
            RowLayout {
                id: row
                y: 5
                spacing: 6
                Text { text: "\u223f"; color: Qt.rgba(1, 1, 1, 0.55); font.pixelSize: 13 }
                Text {
                    objectName: "meterPlaceholder"
                    text: root.selected ? "Open previews to see input levels" : "No audio selected"
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.pixelSize: 11
                }
            }
        }
    }
}
