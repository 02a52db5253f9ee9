#pragma once

#include <QWindow>

// The window's chrome where the platform draws it: dark whatever the system
// setting, with the window's own background under the title bar. One file
// per platform implements these; where the platform has nothing to change,
// they do nothing.
namespace treadbox::platform {

// Makes everything the application shows in the platform's own chrome dark:
// title bars and the panels it opens, the save dialog among them. Call once
// the application object exists.
void useDarkAppearance();

// Lets the content of the shown `window` extend under its title bar, which
// turns transparent over it. Returns the title bar's height in the window's
// coordinates: the band at the top where the window's buttons sit, which the
// content keeps free of controls (0 where nothing changed).
qreal extendContentUnderTitleBar(QWindow& window);

}  // namespace treadbox::platform
