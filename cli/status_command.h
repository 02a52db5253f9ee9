#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

namespace treadbox::cli {

// Prints the system report, the main locations of the layout and the
// components of the bundled manifest. Returns the process exit code.
int runStatus(std::ostream& out, const std::optional<std::filesystem::path>& supportRoot);

}  // namespace treadbox::cli
