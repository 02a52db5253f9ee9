#include "basalt/host/tool_runner.h"

#include <utility>

#include "basalt/support/text.h"

namespace basalt {
namespace {

std::string utf8OrEmpty(std::string bytes) { return text::isValidUtf8(bytes) ? std::move(bytes) : std::string(); }

}  // namespace

ToolFailure::ToolFailure(std::filesystem::path executable, int status, std::string standardError)
    : std::runtime_error(executable.string() + " failed with status " + std::to_string(status) +
                         (standardError.empty() ? std::string() : ": " + standardError)),
      executable_(std::move(executable)),
      status_(status),
      standardError_(std::move(standardError)) {}

std::string runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  return runTool(ProcessSpec{.executable = executable, .arguments = arguments});
}

std::string runTool(ProcessSpec spec) {
  spec.standardOutput = OutputMode::capture;
  spec.standardError = OutputMode::capture;
  ProcessResult result = runToCompletion(spec);
  if (!result.succeeded()) {
    throw ToolFailure(spec.executable, result.status, text::trim(utf8OrEmpty(std::move(result.standardError))));
  }
  return utf8OrEmpty(std::move(result.standardOutput));
}

}  // namespace basalt
