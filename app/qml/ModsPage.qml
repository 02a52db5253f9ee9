import QtQuick
import QtQuick.Layouts

// The mods tab: the mod catalog with its button, the files of the current
// game version, and a reminder once a game is installed.
ColumnLayout {
    id: page

    required property QtObject viewModel

    // The catalog button's title for the catalog's state; empty shows none.
    readonly property string catalogAction: {
        switch (viewModel.most) {
        case "needsCompatibility":
        case "needsInstaller":
            return "Установить МОСТ"
        case "installed":
            return "Открыть МОСТ"
        default:
            return ""
        }
    }

    spacing: 16

    Heading {
        Layout.fillWidth: true
        title: "Моды"
        detail: "Выбирайте и обновляйте модификации в официальном каталоге МОСТ."
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 40
        color: Theme.surface
        radius: 13

        ColumnLayout {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 15

                TileIcon {
                    Layout.alignment: Qt.AlignTop
                    symbol: "square.stack.3d.up"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 6

                    UiText {
                        text: "МОСТ"
                        font.pixelSize: Theme.title3Size
                        font.weight: Font.DemiBold
                    }
                    UiText {
                        objectName: "mostDescription"
                        Layout.fillWidth: true
                        text: page.viewModel.mostDescription
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondary
                    }
                }
                ProminentButton {
                    objectName: "catalogButton"
                    Layout.alignment: Qt.AlignTop
                    visible: page.catalogAction !== ""
                    text: page.catalogAction
                    symbol: "arrow.up.right"
                    enabled: !page.viewModel.busy
                    onClicked: page.viewModel.openMost()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.line
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    UiText {
                        text: "Файлы текущей версии"
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: Font.DemiBold
                    }
                    UiText {
                        objectName: "onDiskMods"
                        Layout.fillWidth: true
                        text: page.viewModel.onDiskMods
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondary
                    }
                }
                StandardButton {
                    objectName: "checkFilesButton"
                    text: "Проверить файлы"
                    onClicked: page.viewModel.refreshInstallation()
                }
            }
        }
    }
    UiText {
        objectName: "modsReminder"
        visible: page.viewModel.hasGame
        Layout.fillWidth: true
        text: "Перед установкой модов выйдите из игры и Lesta Game Center. После установки запустите игру заново. Очистка в МОСТ удаляет установленные моды."
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.calloutSize
        color: Theme.secondary
    }
}
