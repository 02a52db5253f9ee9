import QtQuick

// A symbol in accent colour, centred on a small tinted tile.
Rectangle {
    property alias symbol: icon.symbol

    implicitWidth: 38
    implicitHeight: 38
    radius: 9
    color: Theme.faded(Theme.accent, 0.1)
    Accessible.ignored: true

    SymbolIcon {
        id: icon
        anchors.centerIn: parent
        size: 16
    }
}
