// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Orvendel

// Hosts the view recorder's live picture with the view's logo over it;
// black until a recorder is open.
CameraPreviewView {
    id: root
    objectName: "previewHost"
}
