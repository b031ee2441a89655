// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound

import QtQuick
import Orvendel
import QtQuick.Controls
import QtQuick.Layouts

// The main window's whole content: the menu bar above the main view. Every
// command item asks the application whether it is enabled each time its menu
// opens and before its shortcut acts; the application checks once more before
// it runs the command.
Item {
    id: root
    objectName: "mainWindow"
    required property Studio studio
    required property MenuCommands menus
    property string headerLogo: ""

    // A delegate command, named after its handler ("menuOpenPreviews").
    component CommandAction: Action {
        required property string command
        enabled: root.menus.revision >= 0 && root.menus.isEnabled(command)
        onTriggered: root.menus.trigger(command)
    }

    // A standard editing command, applied to the focused text field.
    component EditAction: Action {
        required property string edit
        onTriggered: {
            const item = root.Window.activeFocusItem
            if (item && typeof item[edit] === "function")
                item[edit]()
        }
    }

    component RefreshingMenu: Menu {
        onAboutToShow: root.menus.refreshEnablement()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        MenuBar {
            id: menuBar
            objectName: "menuBar"
            Layout.fillWidth: true

            RefreshingMenu {
                title: "Orvendel"
                Action {
                    text: "About Orvendel"
                    onTriggered: root.menus.about()
                }
                MenuSeparator {}
                Action {
                    text: "Quit Orvendel"
                    shortcut: "Ctrl+Q"
                    onTriggered: root.menus.quit()
                }
            }
            RefreshingMenu {
                title: "File"
                CommandAction { text: "Load Scene…"; shortcut: "Ctrl+O"; command: "menuLoadScene" }
                CommandAction { text: "Save Scene…"; shortcut: "Ctrl+S"; command: "menuSaveScene" }
                MenuSeparator {}
                CommandAction {
                    text: "Choose Recording Folder…"
                    shortcut: "Ctrl+Shift+O"
                    command: "menuRecordingFolder"
                }
                CommandAction {
                    text: "Show Last Take"
                    shortcut: "Ctrl+Shift+F"
                    command: "menuShowLastTake"
                }
            }
            RefreshingMenu {
                title: "Edit"
                EditAction { text: "Cut"; shortcut: "Ctrl+X"; edit: "cut" }
                EditAction { text: "Copy"; shortcut: "Ctrl+C"; edit: "copy" }
                EditAction { text: "Paste"; shortcut: "Ctrl+V"; edit: "paste" }
                MenuSeparator {}
                EditAction { text: "Select All"; shortcut: "Ctrl+A"; edit: "selectAll" }
            }
            RefreshingMenu {
                title: "Recording"
                CommandAction {
                    text: "Open Previews"
                    shortcut: "Ctrl+Shift+P"
                    command: "menuOpenPreviews"
                }
                CommandAction {
                    text: "Record All"
                    shortcut: "Ctrl+Shift+R"
                    command: "menuRecordAll"
                }
                CommandAction {
                    text: "Cancel Countdown"
                    shortcut: "Ctrl+."
                    command: "menuCancelCountdown"
                }
                CommandAction {
                    text: "Stop Recording"
                    shortcut: "Ctrl+Shift+S"
                    command: "menuStopRecording"
                }
                MenuSeparator {}
                CommandAction { text: "Change Setup"; command: "menuChangeSetup" }
            }
            RefreshingMenu {
                title: "Window"
                Action {
                    text: "Minimize"
                    shortcut: "Ctrl+M"
                    onTriggered: root.Window.window.showMinimized()
                }
            }
            RefreshingMenu {
                title: "Help"
                CommandAction { text: "Online Manual"; shortcut: "Ctrl+?"; command: "menuManual" }
                CommandAction { text: "Support"; command: "menuSupport" }
                CommandAction {
                    text: "Camera & Audio Permissions Guide"
                    command: "menuPermissionsGuide"
                }
                MenuSeparator {}
                CommandAction {
                    text: "Repair Camera Permissions…"
                    command: "menuRepairCamera"
                }
                CommandAction {
                    text: "Repair Audio Permissions…"
                    command: "menuRepairAudio"
                }
            }
        }

        ContentView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            studio: root.studio
            headerLogo: root.headerLogo
        }
    }
}
