import QtQuick
import QtQuick.Layouts

// A symbol beside wrapping text, both at callout size and in `colour`: the
// line of the disk warning and of the feedback box.
RowLayout {
    id: row

    property string symbol
    property string text
    property color colour: Theme.accent
    // The parts' names, for tests that look them up.
    property alias symbolObjectName: icon.objectName
    property alias textObjectName: label.objectName

    spacing: 6

    SymbolIcon {
        id: icon
        Layout.alignment: Qt.AlignTop
        symbol: row.symbol
        size: Theme.calloutSize
        color: row.colour
    }
    UiText {
        id: label
        Layout.fillWidth: true
        text: row.text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.calloutSize
        color: row.colour
    }
}
