import QtQuick
import QtQuick.Layouts
import Treadbox.Window

// The game's hero block: the cover (when one ships) under two gradients
// towards the window's background, with the title, a caption and the main
// button at the bottom leading corner. Every layer has the block's rounded
// corners, so nothing needs a clip.
Rectangle {
    id: hero

    property url cover
    property string caption
    property alias playTitle: playButton.text
    property alias playEnabled: playButton.enabled

    signal play()

    readonly property real cornerRadius: 15

    implicitHeight: 285
    radius: cornerRadius
    color: Theme.surface

    RoundedImage {
        objectName: "cover"
        anchors.fill: parent
        radius: hero.cornerRadius
        source: hero.cover
        Accessible.ignored: true
    }
    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.faded(Theme.background, 0.98) }
            GradientStop { position: 0.25; color: Theme.faded(Theme.background, 0.84) }
            GradientStop { position: 0.49; color: Theme.faded(Theme.background, 0.38) }
            GradientStop { position: 0.73; color: Theme.faded(Theme.background, 0) }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.faded(Theme.background, 0) }
            GradientStop { position: 1.0; color: Theme.faded(Theme.background, 0.6) }
        }
    }
    ColumnLayout {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 29
        spacing: 11

        UiText {
            text: "Мир танков"
            font.pixelSize: 49
            font.weight: Font.ExtraBold
            font.letterSpacing: -1.9
            color: "white"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        UiText {
            objectName: "gameCaption"
            Layout.maximumWidth: 270
            Layout.preferredWidth: Math.min(implicitWidth, 270)
            text: hero.caption
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Theme.heroCaption
        }
        ProminentButton {
            id: playButton
            objectName: "playButton"
            Layout.topMargin: 9 - parent.spacing
            symbol: "play.fill"
            onClicked: hero.play()
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: hero.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.line
    }
}
