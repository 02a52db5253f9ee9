#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// Parses the command line, runs the command it names with the launcher built
// from `environment`, and returns the process's exit status.
int runCli(int argc, char** argv, const EnvironmentFactory& environment);

}  // namespace treadbox::cli
