#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "basalt/host/process.h"

namespace basalt {

// Runs a tool of a wrapper operation to its end with both output streams
// drained concurrently and returns its standard output (empty when it is not
// valid UTF-8). A non-zero status throws WrapperManagerError `commandFailed`
// with the executable path and the trimmed error output; a tool that cannot
// start throws std::system_error.
std::string runWrapperTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
// The same for a child with its own environment and working directory (its
// output modes are always captured).
std::string runWrapperTool(const ProcessSpec& spec);

}  // namespace basalt
