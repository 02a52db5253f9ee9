import QtQuick

// A symbol drawn from the icon font. `size` is the point size the symbol is
// set at beside text; the font's glyphs fill about four fifths of their
// square, so they are drawn a quarter larger to look as tall.
Text {
    property string symbol
    property real size: 16

    text: Symbols.glyph(symbol)
    font.family: Theme.symbolFont
    font.pixelSize: Math.round(size * 1.25)
    color: Theme.accent
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
