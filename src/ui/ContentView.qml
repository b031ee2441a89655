import QtQuick
import QtQuick.Controls

// The main window's root view. It observes the studio.
Rectangle {
    id: root
    objectName: "contentView"
    required property QtObject studio
    color: "#1c1c1e"

    Text {
        objectName: "statusMessage"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 15
        text: root.studio ? root.studio.message : ""
    }
}
