// Linux: the desktop's window manager draws the title bar outside the
// window's content, in its own theme; there is nothing to change.

#include "window_chrome.h"

namespace treadbox::platform {

void useDarkAppearance() {}

qreal extendContentUnderTitleBar(QWindow&) { return 0; }

}  // namespace treadbox::platform
