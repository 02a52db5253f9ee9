import QtQuick

// The platform's standard push button of regular size, in the dark
// appearance: a light translucent bezel under body text.
PlainButton {
    id: control

    implicitWidth: title.implicitWidth + 22
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Qt.rgba(1, 1, 1, control.down ? 0.26 : 0.16)
        opacity: control.enabled ? 1.0 : 0.5
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(1, 1, 1, 0.06)
    }
    UiText {
        id: title
        anchors.centerIn: parent
        text: control.text
        font.pixelSize: Theme.bodySize
        opacity: control.enabled ? 1.0 : 0.35
    }
}
