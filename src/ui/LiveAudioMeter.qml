// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound

import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// The meter box of one recorder's level model. It observes the model itself,
// so level updates redraw only this box.
Rectangle {
    id: root
    property AudioLevels levels: null
    readonly property var channels: levels ? levels.channels : []
    readonly property bool active: levels ? levels.active : false
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)

    implicitHeight: column.implicitHeight + 16
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.25)

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "Levels for this box's selected microphone. Peak markers stay at the highest sample level until Reset Peaks or Change setup. HOT means the peak is within 1 dB of full scale. Adjust gain on your microphone or interface."

    Accessible.role: Accessible.Grouping
    Accessible.name: "Input level"
    Accessible.description: ToolTip.text

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            Text { text: "INPUT LEVEL"; color: "white"; font.pixelSize: 10; font.weight: Font.DemiBold }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "resetPeaks"
                text: "Reset Peaks"
                font.pixelSize: 10
                Accessible.description: root.ToolTip.text
                enabled: root.channels.length > 0
                onClicked: if (root.levels) root.levels.requestPeakReset()
            }
        }

        Repeater {
            model: root.channels.length
            RowLayout {
                id: channel
                required property int index
                readonly property var level: root.channels[index]
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.preferredWidth: 34
                    text: root.channels.length === 1 ? "Mono" : "Ch " + (channel.index + 1)
                    color: "white"; font.family: "monospace"; font.pixelSize: 10
                }
                LevelBar {
                    objectName: "levelBar" + channel.index
                    Layout.fillWidth: true
                    average: channel.level ? channel.level.average : -60
                    peak: channel.level ? channel.level.peak : -60
                }
                Text {
                    Layout.preferredWidth: 52
                    horizontalAlignment: Text.AlignRight
                    objectName: "averageText" + channel.index
                    text: MeterText.average(channel.level ? channel.level.average : -60)
                    color: "white"; font.family: "monospace"; font.pixelSize: 10
                }
                Text {
                    Layout.preferredWidth: 46
                    horizontalAlignment: Text.AlignRight
                    objectName: "peakText" + channel.index
                    text: MeterText.peak(channel.level ? channel.level.peak : -60)
                    color: channel.level && channel.level.peak >= -1 ? "red" : root.secondary
                    font.family: "monospace"; font.pixelSize: 10
                }
                Text {
                    Layout.preferredWidth: 24
                    horizontalAlignment: Text.AlignHCenter
                    objectName: "hotText" + channel.index
                    text: channel.level && channel.level.peak >= -1 ? "HOT" : ""
                    color: "red"; font.pixelSize: 9; font.bold: true
                }
            }
        }

        RowLayout {
            visible: root.channels.length > 0
            Layout.fillWidth: true
            Text { text: "\u221260"; color: root.secondary; font.family: "monospace"; font.pixelSize: 9 }
            Item { Layout.fillWidth: true }
            Text { text: "\u221218"; color: root.secondary; font.family: "monospace"; font.pixelSize: 9 }
            Item { Layout.fillWidth: true }
            Text { text: "0 dB"; color: root.secondary; font.family: "monospace"; font.pixelSize: 9 }
        }

        Text {
            visible: root.channels.length === 0
            text: root.active ? "Waiting for audio\u2026" : "Opening audio meter\u2026"
            color: root.secondary
            font.pixelSize: 11
        }
    }
}
