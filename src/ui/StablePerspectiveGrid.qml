import QtQuick
import Orvendel
import QtQuick.Layouts

// Five cards in a fixed grid of two columns and three rows, in slot order;
// the fifth card is the left half of the last row, beside a 1-high filler.
// The layout never depends on the width or on which slots are in use.
ColumnLayout {
    id: root
    required property Studio studio
    spacing: 14

    Repeater {
        model: 3
        RowLayout {
            id: row
            required property int index
            Layout.fillWidth: true
            spacing: 14
            PerspectiveCard {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                studio: root.studio
                slot: 2 * row.index
            }
            Loader {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                sourceComponent: row.index < 2 ? rightCard : filler
                Component {
                    id: rightCard
                    PerspectiveCard {
                        studio: root.studio
                        slot: 2 * row.index + 1
                    }
                }
            }
        }
    }
    Component {
        id: filler
        Item { implicitHeight: 1 }
    }
}
