import QtQuick
import QtQuick.Layouts

// A tile icon, a title with a line of detail, and an optional standard
// button (shown only when `action` names one).
Rectangle {
    id: card

    property alias symbol: tile.symbol
    property alias title: titleText.text
    property alias detail: detailText.text
    property string action
    property bool actionEnabled: true
    property alias actionButton: button

    signal triggered()

    implicitHeight: Math.max(77, row.implicitHeight + 30)
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: Theme.line

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 15
        spacing: 12

        TileIcon {
            id: tile
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5

            UiText {
                id: titleText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            UiText {
                id: detailText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.detailSize
                color: Theme.secondary
            }
        }
        StandardButton {
            id: button
            visible: card.action !== ""
            text: card.action
            enabled: card.actionEnabled
            onClicked: card.triggered()
        }
    }
}
