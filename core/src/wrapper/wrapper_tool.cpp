#include "basalt/wrapper/wrapper_tool.h"

#include "basalt/host/tool_runner.h"
#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

std::string runWrapperTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  return runWrapperTool(ProcessSpec{.executable = executable, .arguments = arguments});
}

std::string runWrapperTool(const ProcessSpec& spec) {
  try {
    return runTool(spec);
  } catch (const ToolFailure& failure) {
    throw WrapperManagerError::commandFailed(failure.executable().string(), failure.status(), failure.standardError());
  }
}

}  // namespace basalt
