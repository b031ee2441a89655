// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// Choose, enable, place, size and remove one view's PNG logo. It shows the
// view's logo as given and writes every edit to the studio.
ColumnLayout {
    id: root
    required property Studio studio
    property int view: 0
    property bool editable: true
    property bool hasImage: false
    property string logoName: ""
    property string logoPosition: ""
    property real logoWidthFraction: 0
    property bool logoEnabled: false
    property string chooseText: ""
    spacing: 6
    enabled: editable

    // Hover handlers see the pointer in a disabled column too: the tip still
    // shows while the controls are locked.
    HoverHandler { id: hover; objectName: "logoHover" }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "Transparent PNG logos are previewed here and applied to the saved video after Stop. Originals are kept. Wait for logo export before quitting."

    RowLayout {
        Layout.fillWidth: true
        BrandButton {
            objectName: "chooseLogo"
            text: root.chooseText
            font.pixelSize: 11
            Accessible.description: root.ToolTip.text
            onClicked: root.studio.chooseLogo(root.view)
        }
        CheckBox {
            objectName: "logoEnabled"
            visible: root.hasImage
            text: "Logo"
            font.pixelSize: 11
            Accessible.name: "Logo"
            Accessible.description: root.ToolTip.text
            checked: root.logoEnabled
            onToggled: root.studio.setLogoEnabled(root.view, checked)
        }
        Item { Layout.fillWidth: true }
        BrandButton {
            objectName: "removeLogo"
            visible: root.hasImage
            text: "Remove"
            font.pixelSize: 11
            Accessible.description: root.ToolTip.text
            onClicked: root.studio.removeLogo(root.view)
        }
    }
    Text {
        objectName: "logoName"
        visible: root.hasImage
        Layout.fillWidth: true
        text: root.logoName
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.55)
        font.pixelSize: 11
        elide: Text.ElideRight
    }
    RowLayout {
        visible: root.hasImage
        Layout.fillWidth: true
        Text {
            text: "Position"
            color: "white"
            font.pixelSize: 11
        }
        ViewPicker {
            objectName: "logoPosition"
            Layout.fillWidth: true
            font.pixelSize: 11
            accessibleLabel: "Position"
            Accessible.description: root.ToolTip.text
            rows: root.studio.viewModel.logoPositionChoices
            value: root.logoPosition
            onPicked: (value) => root.studio.setLogoPosition(root.view, value)
        }
        // "Size" and its pop-up together are 155 wide. A fraction that is
        // none of the three selects no row.
        RowLayout {
            Layout.preferredWidth: 155
            Layout.maximumWidth: 155
            Text {
                text: "Size"
                color: "white"
                font.pixelSize: 11
            }
            ViewPicker {
                objectName: "logoSize"
                Layout.fillWidth: true
                font.pixelSize: 11
                accessibleLabel: "Size"
                Accessible.description: root.ToolTip.text
                rows: root.studio.viewModel.logoSizeChoices
                value: root.logoWidthFraction
                onPicked: (value) => root.studio.setLogoWidthFraction(root.view, value)
            }
        }
    }
}
