import QtQuick

// Text of the window: the shipped text face, primary colour, and always
// plain, so that a text from outside (release notes, a folder name, an
// error's words) is never read as markup.
Text {
    font.family: Theme.textFont
    textFormat: Text.PlainText
    color: Theme.primary
}
