// macOS: AppKit draws the title bar and the save panel. The window's
// appearance follows the application's, which is set to the dark one, and
// its content view covers the whole frame under a transparent title bar.

#import <AppKit/AppKit.h>

#include "window_chrome.h"

namespace treadbox::platform {

void useDarkAppearance() { NSApp.appearance = [NSAppearance appearanceNamed:NSAppearanceNameDarkAqua]; }

qreal extendContentUnderTitleBar(QWindow& window) {
  // A Qt window's identifier on macOS is its NSView.
  NSView* view = reinterpret_cast<NSView*>(window.winId());
  NSWindow* nativeWindow = view.window;
  if (nativeWindow == nil) return 0;
  // Qt keeps this style bit when it recomputes the window's style.
  nativeWindow.styleMask |= NSWindowStyleMaskFullSizeContentView;
  nativeWindow.titlebarAppearsTransparent = YES;
  // Points, which are Qt's device-independent pixels on macOS.
  return NSHeight(nativeWindow.frame) - NSHeight(nativeWindow.contentLayoutRect);
}

}  // namespace treadbox::platform
