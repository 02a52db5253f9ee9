import QtQuick

// The launcher's accent button: its label in `textColour` on a rounded
// `fill`, dimmed while pressed and faded while disabled. Buttons built on it
// put their label inside.
PlainButton {
    id: control

    property color fill: Theme.accent
    property color textColour: Theme.background
    default property alias label: face.data

    opacity: (enabled ? 1.0 : 0.42) * (down ? 0.77 : 1.0)

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 8
        color: control.fill
        border.width: control.activeFocus ? 2 : 0
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }
}
