#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// `rebuild`: builds the wrapper anew from the runtime archives around the
// existing Wine prefix, which keeps the game and its settings. Refused
// while there is no prefix to keep: a first installation goes through
// `install`, which checks the Mac first.
int runRebuild(const CommandOptions& options);

}  // namespace treadbox::cli
