#pragma once

#include <stop_token>
#include <string>

#include "basalt/host/tool_runner.h"

namespace basalt {

// Runs a tool of a wrapper operation: runTool(run, stop), with a non-zero
// status thrown as WrapperManagerError `commandFailed` (the executable path
// and the trimmed error output). A time-out throws ToolTimedOut, a stop
// ToolStopped; a tool that cannot start throws std::system_error.
std::string runWrapperTool(const ToolRun& run, std::stop_token stop = {});

}  // namespace basalt
