#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// `state`: what is installed, read from the wrapper's files and processes
// as the window reads it: the install state with the main button's title
// (and what keeps it disabled on this Mac), the game and its version, its
// mod packages, the mod catalog's state and, when the catalog is set to
// another client, the game's folder. Changes nothing beyond the start-up
// recovery of interrupted builds.
int runState(const CommandOptions& options);

}  // namespace treadbox::cli
