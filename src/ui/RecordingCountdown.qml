import QtQuick

// The countdown number over a card's preview; empty outside the countdown or
// without an open preview. Mouse events pass through to the preview.
Item {
    id: root
    property var number: undefined
    property bool active: false
    readonly property bool shown: active && number !== undefined && number !== null
    visible: shown
    Accessible.name: shown ? "Recording starts in " + number : ""

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.28)
    }
    Text {
        objectName: "countdownNumber"
        anchors.centerIn: parent
        text: root.shown ? String(root.number) : ""
        color: "red"
        font.pixelSize: 88
        font.weight: Font.Black
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.8)
    }
}
