import QtQuick

// An accent button with a symbol before its title.
AccentButton {
    id: control

    property string symbol

    implicitWidth: content.implicitWidth + 34
    implicitHeight: content.implicitHeight + 22

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 7

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            size: 14
            color: control.textColour
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: 14
            font.weight: Font.Bold
            color: control.textColour
        }
    }
}
