import QtQuick
import QtQuick.Controls.Basic

// A thin linear progress bar; while indeterminate a glint with soft ends
// sweeps across the track, so that it never reads as a partial fill.
ProgressBar {
    id: bar

    implicitHeight: 6
    from: 0
    to: 1

    background: Rectangle {
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.1)
    }
    contentItem: Item {
        clip: true

        Rectangle {
            visible: !bar.indeterminate
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: Theme.accent
        }
        Rectangle {
            id: sweep
            visible: bar.indeterminate
            width: parent.width * 0.3
            height: parent.height
            radius: 3
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.faded(Theme.accent, 0) }
                GradientStop { position: 0.5; color: Theme.accent }
                GradientStop { position: 1.0; color: Theme.faded(Theme.accent, 0) }
            }

            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                loops: Animation.Infinite
                from: -sweep.width
                to: bar.width
                duration: 1300
                easing.type: Easing.InOutQuad
            }
        }
    }
}
