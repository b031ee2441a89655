// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// The main window's root view. It keeps no state of its own: everything it
// shows and enables follows the studio's phase on every change.
Pane {
    id: root
    objectName: "contentView"
    required property Studio studio
    property string headerLogo: ""
    readonly property color brandRed: Qt.rgba(0.64, 0.06, 0.09, 1)
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)
    readonly property int phase: studio.phase

    padding: 24
    palette.window: "#212124"
    palette.base: "#2c2c2e"
    palette.alternateBase: "#3a3a3c"
    palette.text: "white"
    palette.windowText: "white"
    palette.buttonText: "white"
    palette.button: "#3a3a3c"
    palette.highlight: "white"
    palette.highlightedText: "black"
    palette.placeholderText: Qt.rgba(1, 1, 1, 0.4)
    palette.mid: "#48484a"
    palette.dark: "#1c1c1e"
    palette.light: "#636366"

    // From the top-left corner to the bottom-right one: a 1 x 1 vertical
    // gradient mapped so that its position is (x / width + y / height) / 2,
    // the middle colour lying on the other diagonal.
    background: Item {
        clip: true
        Rectangle {
            width: 1
            height: 1
            antialiasing: false
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0.13, 0.13, 0.14, 1) }
                GradientStop { position: 1.0; color: "black" }
            }
            transform: Matrix4x4 {
                matrix: Qt.matrix4x4(root.background.width, root.background.width, 0, -root.background.width / 2,
                                     -root.background.height, root.background.height, 0, root.background.height / 2,
                                     0, 0, 1, 0,
                                     0, 0, 0, 1)
            }
        }
    }

    // Keyboard focus that moves into a card scrolls the card area so the
    // focused control is visible.
    function revealFocus() {
        const item = root.Window.activeFocusItem
        const flick = cardArea.contentItem as Flickable
        if (!item || !flick)
            return
        let p = item
        while (p && p !== grid)
            p = p.parent
        if (!p)
            return
        const top = item.mapToItem(grid, 0, 0).y
        const bottom = top + item.height
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 8)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(grid.height - flick.height, bottom - flick.height + 8)
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.revealFocus() }
    }

    function elapsedText(start) {
        const seconds = Math.max(0, Math.floor((Date.now() - start.getTime()) / 1000))
        const h = Math.floor(seconds / 3600)
        const m = Math.floor((seconds % 3600) / 60)
        const s = seconds % 60
        const two = n => String(n).padStart(2, "0")
        return h > 0 ? h + ":" + two(m) + ":" + two(s) : m + ":" + two(s)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        // Header
        RowLayout {
            Layout.fillWidth: true
            Image {
                objectName: "headerLogo"
                visible: root.headerLogo !== "" && status === Image.Ready
                source: LocalFiles.url(root.headerLogo)
                Layout.preferredWidth: 100
                Layout.preferredHeight: 100
                fillMode: Image.PreserveAspectFit
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orvendel logo"
            }
            ColumnLayout {
                spacing: 7
                Text {
                    objectName: "wordmark"
                    textFormat: Text.StyledText
                    text: "<font color='white'>ORVEN</font><font color='#a30f17'>DEL</font>"
                    font.pixelSize: 32
                    font.weight: Font.Black
                    Accessible.role: Accessible.Heading
                    Accessible.name: "ORVENDEL"
                }
                Text {
                    text: "EVERY ANGLE. ORVENDEL."
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    font.letterSpacing: 2.5
                }
                Text {
                    text: "Cameras + screen. Separate files. One take."
                    color: root.secondary
                    font.pixelSize: 11
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                id: takeTimer
                objectName: "takeTimer"
                readonly property bool shown: root.studio.started.getTime && !isNaN(root.studio.started.getTime())
                visible: shown
                color: "red"
                font.family: "monospace"
                font.pixelSize: 26
                text: ""
                Accessible.role: Accessible.StaticText
                Accessible.name: "Take time " + text
                Timer {
                    interval: 250
                    repeat: true
                    triggeredOnStart: true
                    running: takeTimer.shown
                    onTriggered: takeTimer.text = root.elapsedText(root.studio.started)
                }
            }
        }

        // Setup row
        RowLayout {
            Layout.fillWidth: true
            BrandButton {
                objectName: "refreshSources"
                text: "Refresh sources"
                enabled: !root.studio.locked
                onClicked: root.studio.refresh()
            }
            BrandButton {
                objectName: "saveScene"
                text: "Save Scene\u2026"
                enabled: root.studio.setupEditable
                onClicked: root.studio.saveScene()
            }
            BrandButton {
                objectName: "loadScene"
                text: "Load Scene\u2026"
                enabled: !root.studio.locked
                onClicked: root.studio.loadScene()
                // A hover handler still sees the pointer while the button is
                // disabled, which is exactly when the tip matters.
                HoverHandler { id: loadSceneHover; objectName: "loadSceneHover" }
                ToolTip.visible: loadSceneHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Choose Change setup before loading another scene."
                Accessible.description: ToolTip.text
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "saveLocation"
                text: "Save location\u2026"
                enabled: !root.studio.locked
                onClicked: root.studio.chooseFolder()
            }
        }

        // Destination
        Text {
            objectName: "destination"
            Layout.fillWidth: true
            text: root.studio.destination
            textFormat: Text.PlainText
            color: root.secondary
            font.pixelSize: 11
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: "Save location " + text
        }

        // Cards
        ScrollView {
            id: cardArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            StablePerspectiveGrid {
                id: grid
                width: cardArea.availableWidth - 12
                studio: root.studio
            }
        }

        // Status message
        TextEdit {
            objectName: "statusMessage"
            Layout.fillWidth: true
            text: root.studio.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: "white"
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            // Says each new status aloud: Orca reads a notification when it
            // starts showing, so the announcer hides and shows again for
            // every new text, named before it shows. Only a changed text is
            // said (the studio may set the same message twice in a row), and
            // an empty one is not.
            onTextChanged: {
                announcer.Accessible.name = text
                if (text === "")
                    return
                announcer.visible = false
                announcer.visible = true
            }
            Item {
                id: announcer
                objectName: "statusAnnouncer"
                width: 1
                height: 1
                Accessible.role: Accessible.Notification
                Accessible.name: parent.text
            }
        }

        // Lifecycle row
        RowLayout {
            Layout.fillWidth: true
            BusyIndicator {
                objectName: "releasingSpinner"
                Accessible.name: "Releasing cameras\u2026"
                visible: root.phase === Studio.Closing
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                visible: root.phase === Studio.Closing
                text: "Releasing cameras\u2026"
                objectName: "releasingCameras"
                color: "white"
            }
            BrandButton {
                objectName: "openPreviews"
                visible: root.phase === Studio.Idle
                text: "Open previews"
                onClicked: root.studio.openPreviews()
            }
            BrandButton {
                objectName: "changeSetup"
                visible: root.phase === Studio.Preview
                text: "Change setup"
                onClicked: if (root.studio.phase === Studio.Preview) root.studio.closePreviews()
            }
            BrandButton {
                objectName: "recordAll"
                visible: root.phase === Studio.Preview
                text: "\u25cf Record all"
                onClicked: root.studio.record()
            }
            BrandButton {
                objectName: "cancelCountdown"
                visible: root.phase === Studio.Countdown
                text: "Cancel countdown"
                onClicked: root.studio.cancelCountdown()
            }
            BrandButton {
                objectName: "stopRecording"
                visible: root.studio.busy && root.phase !== Studio.Countdown
                text: root.phase === Studio.Stopping ? "Saving\u2026" : "\u25a0 Stop recording"
                enabled: root.phase === Studio.Starting || root.phase === Studio.Recording
                onClicked: root.studio.stop()
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "showTakeFolder"
                visible: root.studio.lastTake !== ""
                text: "Show take folder"
                onClicked: Qt.openUrlExternally(LocalFiles.url(root.studio.lastTake))
            }
        }
    }
}
