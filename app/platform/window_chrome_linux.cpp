// Linux: the desktop's window manager draws the title bar outside the
// window's content, in its own theme; there is nothing to change there. The
// save dialog is the desktop's own where its platform theme offers one, else
// Qt draws it with widgets: those get a dark palette and the Fusion style,
// which follows the palette everywhere (the default style may take colours
// from the desktop's light theme). The palette is set for widgets only, so
// the window's own controls keep theirs.

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "window_chrome.h"

namespace treadbox::platform {
namespace {

QPalette darkPalette() {
  const QColor window(0x1f, 0x21, 0x25);
  const QColor base(0x16, 0x18, 0x1b);
  const QColor raised(0x2b, 0x2e, 0x33);
  const QColor text(0xe8, 0xea, 0xed);
  const QColor muted(0x8a, 0x8f, 0x98);
  const QColor accent(0x3d, 0x7e, 0xf0);
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, raised);
  palette.setColor(QPalette::ToolTipBase, raised);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, muted);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, raised);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::Light, raised.lighter(130));
  palette.setColor(QPalette::Midlight, raised.lighter(115));
  palette.setColor(QPalette::Mid, window.darker(120));
  palette.setColor(QPalette::Dark, base.darker(130));
  palette.setColor(QPalette::Shadow, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, muted);
  }
  return palette;
}

}  // namespace

void useDarkAppearance() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setPalette(darkPalette(), "QWidget");
}

qreal extendContentUnderTitleBar(QWindow&) { return 0; }

}  // namespace treadbox::platform
