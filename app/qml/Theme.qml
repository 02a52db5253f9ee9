pragma Singleton
import QtQuick

// The window's fixed palette and type scale. Sizes are logical pixels, which
// are the points of the platform the launcher is designed for.
QtObject {
    readonly property color background: Qt.rgba(0.065, 0.078, 0.093, 1)
    readonly property color surface: Qt.rgba(0.102, 0.118, 0.137, 1)
    readonly property color line: Qt.rgba(1, 1, 1, 0.085)
    readonly property color secondary: Qt.rgba(0.66, 0.70, 0.75, 1)
    readonly property color accent: Qt.rgba(0.98, 0.68, 0.32, 1)
    // Primary text: the dark appearance's label colour.
    readonly property color primary: Qt.rgba(1, 1, 1, 0.88)
    readonly property color errorText: Qt.rgba(1.0, 0.71, 0.65, 1)
    readonly property color heroCaption: Qt.rgba(0.82, 0.85, 0.88, 1)

    readonly property string textFont: "Inter"
    readonly property string symbolFont: "Material Icons"

    // The platform's text styles at their default sizes.
    readonly property int calloutSize: 12
    readonly property int subheadlineSize: 11
    readonly property int title3Size: 15
    readonly property int bodySize: 13
    // Secondary lines of cards and the banner (12.5 points; font pixel
    // sizes are whole numbers, and this face runs slightly larger).
    readonly property int detailSize: 12

    function faded(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
}
