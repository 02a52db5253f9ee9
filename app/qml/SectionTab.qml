import QtQuick

// One tab of the top bar: symbol and title on a rounded shape that reacts to
// clicks as a whole; the selected one is lit and announced as selected.
// A plain item rather than a control: a control replaces the page-tab role
// with its own when assistive technology comes on.
Rectangle {
    id: tab

    property string text
    property string symbol
    property bool selected: false

    signal clicked()

    readonly property color labelColour: selected ? "white" : Theme.secondary

    implicitWidth: label.implicitWidth + 22
    implicitHeight: label.implicitHeight + 16
    radius: 7
    color: selected ? Qt.rgba(1, 1, 1, 0.08) : "transparent"

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tab.clicked()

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
    MouseArea {
        anchors.fill: parent
        onClicked: tab.clicked()
    }
}
