// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

pragma ComponentBehavior: Bound

import QtQuick
import Orvendel
import QtQuick.Layouts

// Five cards in a fixed grid of two columns and three rows, in view order;
// the fifth card is the left half of the last row. The layout never depends
// on the width or on which views are in use. Each card is the delegate of
// its view's row and is updated only when that row changes.
GridLayout {
    id: root
    required property Studio studio
    columns: 2
    rowSpacing: 14
    columnSpacing: 14

    Repeater {
        model: root.studio.viewModel
        PerspectiveCard {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            studio: root.studio
        }
    }
}
