import QtQuick
import QtQuick.Layouts

// A band across the window under the tabs that says how this window runs,
// when whoever opened it says so: a demonstration against stand-in
// programs. The product itself never sets a notice.
Rectangle {
    id: strip

    // The first line is set in bold, any further lines below it.
    property string text

    readonly property var lines: text.split("\n")

    implicitHeight: column.implicitHeight + 16
    color: Theme.faded(Theme.accent, 0.16)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.faded(Theme.accent, 0.45)
    }
    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        spacing: 10

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: "exclamationmark.triangle.fill"
            size: Theme.calloutSize
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 3

            UiText {
                objectName: "noticeTitle"
                Layout.fillWidth: true
                text: strip.lines[0]
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                font.weight: Font.DemiBold
                color: Theme.accent
            }
            UiText {
                objectName: "noticeDetail"
                Layout.fillWidth: true
                visible: strip.lines.length > 1
                text: strip.lines.slice(1).join("\n")
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.heroCaption
            }
        }
    }
}
