// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls

// Every button of the window: white label on brand red, dimmer when pressed,
// faint when disabled. The whole coloured area is clickable. Keyboard focus
// shows as a white ring around the button, clear on the dark background.
Button {
    id: control
    readonly property color brandRed: Qt.rgba(0.64, 0.06, 0.09, 1)
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    Accessible.name: text
    // Screen readers and switch access press a button through its
    // accessible action; Qt 6.4 does not turn that into a click by itself.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: "white"
        opacity: control.enabled ? 1.0 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: control.brandRed
            opacity: !control.enabled ? 0.28 : (control.down ? 0.72 : 1.0)
        }
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 9
            color: "transparent"
            border.width: 2
            border.color: "white"
            visible: control.visualFocus
        }
    }
}
