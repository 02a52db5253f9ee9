import QtQuick
import QtQuick.Controls.Basic

// The platform's standard push button of regular size, in the dark
// appearance: a light translucent bezel under body text.
Button {
    id: control

    implicitHeight: 24
    leftPadding: 11
    rightPadding: 11
    topPadding: 3
    bottomPadding: 3
    Accessible.name: text

    contentItem: UiText {
        text: control.text
        font.pixelSize: Theme.bodySize
        opacity: control.enabled ? 1.0 : 0.35
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: Qt.rgba(1, 1, 1, control.down ? 0.26 : 0.16)
        opacity: control.enabled ? 1.0 : 0.5
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.06)
    }
}
