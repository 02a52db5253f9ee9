#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// `mods`: opens the publisher's mod catalog in the wrapper, installing on
// the way what it lacks (.NET, then the catalog), and waits until it shows,
// with the steps and the window's words for how the start ended: those for
// opening the catalog when it was installed before the press, those for
// its installation otherwise.
int runMods(const CommandOptions& options);

}  // namespace treadbox::cli
