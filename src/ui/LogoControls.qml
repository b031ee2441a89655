import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// Choose, enable, place, size and remove one slot's PNG logo. Every edit
// writes the slot's whole logo entry in the studio.
ColumnLayout {
    id: root
    property Studio studio
    property int slot: 0
    property bool locked: false
    readonly property var logo: studio.logos[slot]
    readonly property bool hasImage: logo ? logo.hasImage : false
    readonly property var sizes: [{ "text": "Small", "value": 0.12 },
                                  { "text": "Medium", "value": 0.18 },
                                  { "text": "Large", "value": 0.28 }]
    readonly property var positions: ["Top left", "Top right", "Bottom left", "Bottom right", "Center"]
    spacing: 6
    enabled: !locked

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "Transparent PNG logos are previewed here and applied to the saved video after Stop. Originals are kept. Wait for logo export before quitting."

    RowLayout {
        Layout.fillWidth: true
        BrandButton {
            objectName: "chooseLogo"
            text: root.hasImage ? "Replace PNG\u2026" : "Choose PNG logo\u2026"
            font.pixelSize: 11
            onClicked: root.studio.chooseLogo(root.slot)
        }
        CheckBox {
            objectName: "logoEnabled"
            visible: root.hasImage
            text: "Logo"
            font.pixelSize: 11
            checked: root.logo ? root.logo.enabled : false
            onToggled: root.studio.setLogoEnabled(root.slot, checked)
        }
        Item { Layout.fillWidth: true }
        BrandButton {
            visible: root.hasImage
            text: "Remove"
            font.pixelSize: 11
            onClicked: root.studio.removeLogo(root.slot)
        }
    }
    Text {
        visible: root.hasImage
        Layout.fillWidth: true
        text: root.logo ? root.logo.name : ""
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.55)
        font.pixelSize: 11
        elide: Text.ElideRight
    }
    RowLayout {
        visible: root.hasImage
        Layout.fillWidth: true
        ComboBox {
            objectName: "logoPosition"
            Layout.fillWidth: true
            font.pixelSize: 11
            model: root.positions
            currentIndex: root.logo ? root.positions.indexOf(root.logo.position) : -1
            onActivated: (i) => root.studio.setLogoPosition(root.slot, root.positions[i])
        }
        ComboBox {
            objectName: "logoSize"
            Layout.preferredWidth: 155
            font.pixelSize: 11
            model: root.sizes.map(s => s.text)
            // A fraction that is none of the three selects no row.
            currentIndex: {
                if (!root.logo)
                    return -1
                for (let i = 0; i < root.sizes.length; ++i)
                    if (root.sizes[i].value === root.logo.widthFraction)
                        return i
                return -1
            }
            onActivated: (i) => root.studio.setLogoWidthFraction(root.slot, root.sizes[i].value)
        }
    }
}
