import QtQuick
import QtQuick.Layouts

// Announces a newer launcher and offers to install it.
Rectangle {
    id: banner

    property string version
    property string notes
    property bool installEnabled: true

    signal install()

    implicitHeight: row.implicitHeight + 28
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: Theme.faded(Theme.accent, 0.4)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        TileIcon {
            symbol: "arrow.down.circle"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            UiText {
                objectName: "bannerTitle"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Доступно обновление Treadbox " + banner.version
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            UiText {
                objectName: "bannerNotes"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: banner.notes !== "" ? banner.notes : "Игровые файлы и настройки сохранятся."
                font.pixelSize: Theme.detailSize
                color: Theme.secondary
            }
        }
        Item {
            Layout.minimumWidth: 10
        }
        ProminentButton {
            objectName: "bannerInstall"
            text: "Обновить"
            symbol: "arrow.down"
            enabled: banner.installEnabled
            onClicked: banner.install()
        }
    }
}
