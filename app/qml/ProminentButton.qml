import QtQuick
import QtQuick.Controls.Basic

// An accent button with a symbol before its title.
AccentButton {
    id: control

    property string symbol

    leftPadding: 17
    rightPadding: 17
    topPadding: 11
    bottomPadding: 11

    contentItem: Row {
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
