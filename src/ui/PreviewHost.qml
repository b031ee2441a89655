import QtQuick

// Hosts the slot recorder's live picture; black until a recorder is open.
Item {
    id: root
    property QtObject studio
    property int slot: 0
    property QtObject recorder: null
}
