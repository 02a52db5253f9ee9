import QtQuick
import QtQuick.Controls.Basic

// The launcher's accent button: its label in `textColour` on a rounded
// `fill`, dimmed while pressed and faded while disabled. Buttons using it set
// `text` (their accessible name) and their own label.
Button {
    id: control

    property color fill: Theme.accent
    property color textColour: Theme.background

    opacity: (enabled ? 1.0 : 0.42) * (down ? 0.77 : 1.0)
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: control.fill
    }
}
