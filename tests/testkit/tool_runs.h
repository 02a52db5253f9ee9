#pragma once

// Bounded runs of tools for the tests, with a limit far beyond what any of
// theirs needs.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "basalt/host/tool_runner.h"

namespace testkit {

inline basalt::ToolRun toolRun(std::filesystem::path executable, std::vector<std::string> arguments) {
  return basalt::ToolRun{.spec = {.executable = std::move(executable), .arguments = std::move(arguments)},
                         .purpose = "проверка",
                         .limit = std::chrono::minutes(2)};
}

inline basalt::ToolRun toolRun(basalt::ProcessSpec spec) {
  return basalt::ToolRun{.spec = std::move(spec), .purpose = "проверка", .limit = std::chrono::minutes(2)};
}

}  // namespace testkit
