#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// `install`: the first installation of the publisher's launcher into the
// wrapper (or the start of its installer again, when an earlier one was
// left unfinished), with its steps and how the installer's start ended.
int runInstall(const CommandOptions& options);

}  // namespace treadbox::cli
