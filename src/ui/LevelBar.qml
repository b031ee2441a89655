// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound

import QtQuick

// One channel: 30 segments of 2 dB from -60 to 0 and the held peak marker.
Item {
    id: root
    property real average: -60
    property real peak: -60
    implicitHeight: 12
    height: 12
    Accessible.role: Accessible.Indicator
    Accessible.name: "Average " + Math.trunc(average) + " decibels, peak " + Math.trunc(peak) + " decibels"

    Row {
        id: segments
        anchors.fill: parent
        spacing: 2
        Repeater {
            model: 30
            Rectangle {
                id: segment
                required property int index
                readonly property int threshold: 2 * index - 60
                readonly property bool lit: root.average > threshold
                width: (root.width - 2 * 29) / 30
                height: root.height
                radius: 1
                color: segment.threshold >= -6 ? "red" : (segment.threshold >= -18 ? "yellow" : "#34c759")
                opacity: segment.lit ? 1.0 : 0.13
            }
        }
    }
    Rectangle {
        objectName: "peakMarker"
        visible: root.peak > -60
        width: 3
        height: root.height
        color: root.peak >= -1 ? "red" : "white"
        // The fraction in 32-bit float, as the level model computes.
        x: Math.max(0, Math.min(root.width * Math.fround(Math.fround(root.peak + 60) / 60), root.width - 2))
    }
}
