import QtQuick
import Orvendel

// Hosts the slot recorder's live picture with the slot's logo over it;
// black until a recorder is open.
CameraPreviewView {
    id: root
    objectName: "previewHost"
}
