import QtQuick

// What every button of the window shares: a click anywhere on it, Space or
// Return while it has the keyboard focus, a name and a press action for
// assistive technology. A plain item rather than a control, so that the
// window loads no control library: the buttons draw themselves.
Item {
    id: button

    property string text
    readonly property bool down: mouse.pressed

    signal clicked()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
