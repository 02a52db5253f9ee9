import QtQuick
import QtQuick.Layouts

// The current message with its symbol, and a progress bar while an action
// runs. The colour and symbol follow `isError`, whichever message is shown.
Rectangle {
    id: box

    property string message
    property bool isError: false
    property bool busy: false
    // A fraction from 0 to 1, or null while the progress is unknown.
    property var progress: null

    readonly property color messageColour: isError ? Theme.errorText : Theme.secondary

    implicitHeight: column.implicitHeight + 24
    color: Theme.surface
    radius: 9

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 9

        CalloutRow {
            Layout.fillWidth: true
            symbolObjectName: "feedbackSymbol"
            textObjectName: "feedbackMessage"
            symbol: box.isError ? "exclamationmark.circle" : "info.circle"
            text: box.message
            colour: box.messageColour
        }
        LinearProgress {
            objectName: "feedbackProgress"
            Layout.fillWidth: true
            visible: box.busy
            indeterminate: box.progress === null || box.progress === undefined
            value: indeterminate ? 0 : box.progress
        }
    }
}
