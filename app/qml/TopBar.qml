import QtQuick
import QtQuick.Layouts

// The product mark and the tabs, one per section in order.
Item {
    id: bar

    // The selected section's key.
    property string section
    signal chosen(string key)

    readonly property var sections: [
        { key: "game", title: "Игра", symbol: "gamecontroller" },
        { key: "mods", title: "Моды", symbol: "square.stack.3d.up" },
        { key: "help", title: "Помощь", symbol: "questionmark.circle" }
    ]

    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 24

        Row {
            spacing: 9

            Rectangle {
                width: 31
                height: 31
                radius: 8
                color: Theme.faded(Theme.accent, 0.12)
                Accessible.ignored: true

                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "scope"
                    size: 16
                    font.weight: Font.DemiBold
                }
            }
            UiText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Treadbox"
                font.pixelSize: 14
                font.weight: Font.Bold
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        Row {
            spacing: 5

            Repeater {
                model: bar.sections

                SectionTab {
                    objectName: "tab_" + modelData.key
                    text: modelData.title
                    symbol: modelData.symbol
                    selected: bar.section === modelData.key
                    onClicked: bar.chosen(modelData.key)
                }
            }
        }
    }
}
