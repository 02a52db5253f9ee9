import QtQuick

// One tab of the top bar: symbol and title on a rounded shape that reacts to
// clicks as a whole; the selected one is lit and announced as selected.
PlainButton {
    id: tab

    property string symbol
    property bool selected: false

    readonly property color labelColour: selected ? "white" : Theme.secondary

    implicitWidth: label.implicitWidth + 22
    implicitHeight: label.implicitHeight + 16
    Accessible.role: Accessible.PageTab
    Accessible.selectable: true
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: tab.selected ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        border.width: tab.activeFocus ? 2 : 0
        border.color: Qt.rgba(1, 1, 1, 0.4)
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 6

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: tab.symbol
            size: 13
            color: tab.labelColour
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: tab.labelColour
        }
    }
}
