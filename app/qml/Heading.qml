import QtQuick

// A page's title, announced as a heading, with one line of detail below.
Column {
    property alias title: titleText.text
    property alias detail: detailText.text

    spacing: 6

    UiText {
        id: titleText
        font.pixelSize: 32
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    UiText {
        id: detailText
        width: parent.width
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.calloutSize
        color: Theme.secondary
    }
}
