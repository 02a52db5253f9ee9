/*
 * Runs a tool and rethrows any ToolFailure as a WrapperManagerError carrying its executable,
 * status and error output.
 */
#include "basalt/wrapper/wrapper_tool.h"

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

std::string runWrapperTool(const ToolRun& run, std::stop_token stop) {
  try {
    return runTool(run, std::move(stop));
  } catch (const ToolFailure& failure) {
    throw WrapperManagerError::commandFailed(failure.executable().string(), failure.status(), failure.standardError());
  }
}

}  // namespace basalt
