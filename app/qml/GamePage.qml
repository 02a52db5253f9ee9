import QtQuick
import QtQuick.Layouts

// The game tab: the hero block with the main button, the game and mods
// cards, and the free-space warning when there is one.
ColumnLayout {
    id: page

    required property QtObject viewModel
    property url cover

    signal showMods()

    spacing: 18

    HeroBlock {
        objectName: "hero"
        Layout.fillWidth: true
        cover: page.cover
        caption: page.viewModel.gameCaption
        playTitle: page.viewModel.playTitle
        playEnabled: !page.viewModel.busy && page.viewModel.systemIssue === ""
        onPlay: page.viewModel.play()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Card {
            objectName: "gameCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            symbol: "shippingbox"
            title: "Игра"
            detail: page.viewModel.gameState
        }
        Card {
            objectName: "modsCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            symbol: "square.stack.3d.up"
            title: "Моды"
            detail: page.viewModel.onDiskMods
            action: "Подробнее"
            actionEnabled: !page.viewModel.busy
            onTriggered: page.showMods()
        }
    }
    Rectangle {
        objectName: "diskWarning"
        visible: page.viewModel.diskSpaceWarning !== ""
        Layout.fillWidth: true
        implicitHeight: warningRow.implicitHeight + 24
        color: Theme.surface
        radius: 10
        border.width: 1
        border.color: Theme.faded(Theme.accent, 0.35)

        CalloutRow {
            id: warningRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 12
            symbol: "exclamationmark.triangle.fill"
            text: page.viewModel.diskSpaceWarning
        }
    }
}
