// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick

// The countdown number over a card's preview; empty outside the countdown or
// without an open preview. Mouse events pass through to the preview.
Item {
    id: root
    property var number: undefined
    property bool active: false
    readonly property bool shown: active && number !== undefined && number !== null
    readonly property string text: shown ? String(number) : ""
    visible: shown
    Accessible.role: Accessible.StaticText
    Accessible.name: shown ? "Recording starts in " + number : ""

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.28)
    }
    // The number with a soft shadow (black at 80 %, blur radius 4, 2 down),
    // each digit in a cell of the widest digit's width so that the digits
    // are all equally wide. Drawn once per number.
    Canvas {
        id: digits
        objectName: "countdownNumber"
        readonly property string text: root.text
        readonly property string fontSpec: "900 88px sans-serif"
        anchors.fill: parent
        onTextChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (text === "")
                return
            ctx.font = fontSpec
            let cell = 0
            for (const d of "0123456789")
                cell = Math.max(cell, ctx.measureText(d).width)
            const total = cell * text.length
            ctx.textAlign = "center"
            ctx.textBaseline = "middle"
            ctx.fillStyle = "red"
            ctx.shadowColor = Qt.rgba(0, 0, 0, 0.8)
            ctx.shadowBlur = 8
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = 2
            for (let i = 0; i < text.length; ++i)
                ctx.fillText(text[i], width / 2 - total / 2 + cell * (i + 0.5), height / 2)
        }
    }
}
