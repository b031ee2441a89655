import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// One slot's card: title and recording dot, view name, source, resolution,
// live preview with logo and countdown, logo controls, microphone, meter,
// state and warning. It reads and writes only its own slot.
Rectangle {
    id: card
    property Studio studio
    property int slot: 0
    readonly property bool locked: studio.locked
    readonly property bool editLocked: studio.busy || studio.phase === Studio.Opening || studio.phase === Studio.Closing
    readonly property var recorder: studio.previewRecorders[String(slot)] || null
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.55)

    objectName: "perspectiveCard" + slot
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.045)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.14)
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "PERSPECTIVE " + String(slot + 1).padStart(2, "0")

    function sourceRows() {
        const rows = [{ "text": "Off", "value": "" }]
        for (const c of studio.cameras)
            rows.push({ "text": c.localizedName, "value": c.uniqueID })
        for (const s of studio.screens)
            rows.push({ "text": s.name, "value": s.id })
        const current = studio.cameraIDs[slot]
        if (current !== "" && !rows.some(r => r.value === current))
            rows.push({ "text": "Unavailable saved source", "value": current })
        return rows
    }
    function audioRows() {
        const rows = [{ "text": "No audio", "value": "" }]
        for (const m of studio.microphones)
            rows.push({ "text": m.localizedName, "value": m.uniqueID })
        const current = studio.micIDs[slot]
        if (current !== "" && !rows.some(r => r.value === current))
            rows.push({ "text": "Unavailable saved input", "value": current })
        return rows
    }
    readonly property var resolutionRows: [{ "text": "720p \u00b7 1280 \u00d7 720", "value": "720p" },
                                           { "text": "1080p \u00b7 1920 \u00d7 1080", "value": "1080p" },
                                           { "text": "4K \u00b7 3840 \u00d7 2160", "value": "4K" }]

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "cardTitle"
                text: "PERSPECTIVE " + String(card.slot + 1).padStart(2, "0")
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
                color: card.studio.slotStatuses[card.slot] === Studio.SlotRecording ? "red" : "grey"
                // The status text below says the same in words.
                Accessible.ignored: true
            }
        }

        TextField {
            objectName: "viewName"
            Layout.fillWidth: true
            placeholderText: "View name, e.g. Host or Presentation"
            text: card.studio.viewNames[card.slot]
            enabled: !card.editLocked
            onTextEdited: card.studio.setViewName(card.slot, text)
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
            SlotPicker {
                objectName: "sourcePicker"
                Layout.fillWidth: true
                enabled: !card.locked
                accessibleLabel: "Source"
                rows: card.sourceRows()
                value: card.studio.cameraIDs[card.slot]
                onPicked: (value) => card.studio.setCameraID(card.slot, value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text { text: "Resolution"; color: "white"; font.pixelSize: 12 }
            SlotPicker {
                objectName: "resolutionPicker"
                Layout.fillWidth: true
                enabled: !card.locked
                accessibleLabel: "Resolution"
                Accessible.description: ToolTip.text
                rows: card.resolutionRows
                value: card.studio.resolutions[card.slot]
                onPicked: (value) => card.studio.setResolution(card.slot, value)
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
                previewFeed: card.recorder ? card.recorder.previewFeed : null
                logo: card.studio.logos[card.slot].overlay
            }
            RecordingCountdown {
                anchors.fill: parent
                number: card.studio.countdown
                active: card.recorder !== null
            }
        }

        LogoControls {
            objectName: "logoControls"
            Layout.fillWidth: true
            studio: card.studio
            slot: card.slot
            locked: card.editLocked
        }

        RowLayout {
            Layout.fillWidth: true
            Text { text: "Audio"; color: "white"; font.pixelSize: 12 }
            SlotPicker {
                objectName: "audioPicker"
                Layout.fillWidth: true
                enabled: !card.locked
                accessibleLabel: "Audio"
                rows: card.audioRows()
                value: card.studio.micIDs[card.slot]
                onPicked: (value) => card.studio.setMicID(card.slot, value)
            }
        }

        SlotAudioMeter {
            Layout.fillWidth: true
            recorder: card.recorder
            selected: card.studio.micIDs[card.slot] !== ""
        }

        TextEdit {
            objectName: "slotState"
            Layout.fillWidth: true
            text: card.studio.states[card.slot]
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
            objectName: "slotWarning"
            visible: card.studio.interruptions[card.slot] !== ""
            Layout.fillWidth: true
            text: card.studio.interruptions[card.slot]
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
