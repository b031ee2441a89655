// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// One view's card: title and recording dot, view name, source, resolution,
// live preview with logo and countdown, logo controls, microphone, meter,
// state and warning. It reads and writes only its own view.
Rectangle {
    id: card
    required property Studio studio
    // The view's row of the studio's view model.
    required property int index
    required property string title
    required property string viewName
    required property string sourceID
    required property var sourceChoices
    required property string resolution
    required property string micID
    required property var microphoneChoices
    required property var logo
    required property string logoName
    required property string logoPosition
    required property real logoWidthFraction
    required property bool logoEnabled
    required property bool logoHasImage
    required property string chooseLogoText
    required property string stateText
    required property bool recording
    required property string interruption
    required property bool previewOpen
    required property PreviewFeed previewFeed
    required property AudioLevels audioLevels
    required property bool meterLive
    required property string meterPlaceholder
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)

    objectName: "perspectiveCard" + index
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.045)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.14)
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "cardTitle"
                text: card.title
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "recordingDot"
                width: 8; height: 8; radius: 4
                color: card.recording ? "red" : "grey"
                // The status text below says the same in words.
                Accessible.ignored: true
            }
        }

        TextField {
            objectName: "viewName"
            Layout.fillWidth: true
            placeholderText: "View name, e.g. Host or Presentation"
            text: card.viewName
            enabled: card.studio.setupEditable
            onTextEdited: card.studio.setViewName(card.index, text)
            Accessible.name: "View name"
            // The text field makes its placeholder the description whenever
            // accessibility starts; the tip says more about the file name.
            Accessible.description: ToolTip.text
            Accessible.onDescriptionChanged: {
                if (Accessible.description !== ToolTip.text)
                    Accessible.description = ToolTip.text
            }
            HoverHandler { id: nameHover }
            ToolTip.visible: nameHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "Names the saved MOV file. Duplicate names receive a number; filename separators are replaced automatically."
        }

        RowLayout {
            Layout.fillWidth: true
            Text { text: "Source"; color: "white"; font.pixelSize: 12 }
            ViewPicker {
                objectName: "sourcePicker"
                Layout.fillWidth: true
                enabled: !card.studio.locked
                accessibleLabel: "Source"
                rows: card.sourceChoices
                value: card.sourceID
                onPicked: (value) => card.studio.setCameraID(card.index, value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text { text: "Resolution"; color: "white"; font.pixelSize: 12 }
            ViewPicker {
                objectName: "resolutionPicker"
                Layout.fillWidth: true
                enabled: !card.studio.locked
                accessibleLabel: "Resolution"
                Accessible.description: ToolTip.text
                rows: card.studio.viewModel.resolutionChoices
                value: card.resolution
                onPicked: (value) => card.studio.setResolution(card.index, value)
                HoverHandler { id: resolutionHover }
                ToolTip.visible: resolutionHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Choose resolution independently for each view. Cameras must support the requested mode; screen capture fits within it without upscaling."
            }
        }

        Rectangle {
            objectName: "previewArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 170
            radius: 8
            color: "black"
            clip: true
            PreviewHost {
                anchors.fill: parent
                radius: 8
                previewFeed: card.previewFeed
                logo: card.logo
            }
            RecordingCountdown {
                anchors.fill: parent
                number: card.studio.countdown
                active: card.previewOpen
            }
        }

        LogoControls {
            objectName: "logoControls"
            Layout.fillWidth: true
            studio: card.studio
            view: card.index
            editable: card.studio.setupEditable
            hasImage: card.logoHasImage
            logoName: card.logoName
            logoPosition: card.logoPosition
            logoWidthFraction: card.logoWidthFraction
            logoEnabled: card.logoEnabled
            chooseText: card.chooseLogoText
        }

        RowLayout {
            Layout.fillWidth: true
            Text { text: "Audio"; color: "white"; font.pixelSize: 12 }
            ViewPicker {
                objectName: "audioPicker"
                Layout.fillWidth: true
                enabled: !card.studio.locked
                accessibleLabel: "Audio"
                rows: card.microphoneChoices
                value: card.micID
                onPicked: (value) => card.studio.setMicID(card.index, value)
            }
        }

        SlotAudioMeter {
            Layout.fillWidth: true
            levels: card.audioLevels
            live: card.meterLive
            placeholder: card.meterPlaceholder
        }

        TextEdit {
            objectName: "viewState"
            Layout.fillWidth: true
            text: card.stateText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: card.secondary
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextEdit {
            objectName: "viewWarning"
            visible: card.interruption !== ""
            Layout.fillWidth: true
            text: card.interruption
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: "red"
            font.pixelSize: 11
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
