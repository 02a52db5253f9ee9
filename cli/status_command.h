#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "wrapper_command.h"

namespace treadbox::cli {

// Builds the launcher from `environment` and prints the system report, the
// main locations of the layout and the components of the bundled manifest;
// without a manifest, the message for that and why none loaded. Returns the
// process exit code; throws when the launcher's environment cannot be found.
int runStatus(std::ostream& out, const std::optional<std::filesystem::path>& supportRoot,
              const EnvironmentFactory& environment);

}  // namespace treadbox::cli
