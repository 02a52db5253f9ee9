pragma Singleton
import QtQuick

// The one table from the symbol names the window uses to the glyphs of the
// shipped icon font, which draws a glyph for its name through a ligature.
QtObject {
    readonly property var glyphs: ({
        "gamecontroller": "sports_esports",
        "square.stack.3d.up": "layers",
        "questionmark.circle": "help_outline",
        "scope": "gps_fixed",
        "play.fill": "play_arrow",
        "shippingbox": "inventory_2",
        "arrow.up.right": "north_east",
        "arrow.clockwise": "refresh",
        "doc.text": "description",
        "arrow.down.circle": "arrow_circle_down",
        "arrow.down": "arrow_downward",
        "exclamationmark.triangle.fill": "warning",
        "exclamationmark.circle": "error_outline",
        "info.circle": "info_outline"
    })

    function glyph(symbol) {
        const name = glyphs[symbol]
        if (name === undefined) {
            console.warn("No glyph for the symbol", symbol)
            return ""
        }
        return name
    }
}
