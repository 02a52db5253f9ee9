import QtQuick

// A thin linear progress bar showing `value` from 0 to 1; while
// indeterminate a glint with soft ends sweeps across the track, so that it
// never reads as a partial fill.
Rectangle {
    id: bar

    property real value: 0
    property bool indeterminate: false

    implicitHeight: 6
    radius: 3
    color: Qt.rgba(1, 1, 1, 0.1)
    clip: true
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        visible: !bar.indeterminate
        width: Math.max(0, Math.min(1, bar.value)) * parent.width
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
