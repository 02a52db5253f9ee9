#pragma once

// Runs the built treadbox-cli from the build's bundle, as a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basalt/host/process.h"

namespace cli_test {

inline const std::filesystem::path kCli = std::filesystem::path(TREADBOX_BUNDLE_DIR) / "Contents/MacOS/treadbox-cli";

inline basalt::ProcessResult cli(std::vector<std::string> arguments) {
  return basalt::runToCompletion(basalt::ProcessSpec{.executable = kCli, .arguments = std::move(arguments)});
}

// Whether `text` holds `part`, with the whole text shown when it does not.
inline testing::AssertionResult contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no \"" << part << "\" in:\n" << text;
}

}  // namespace cli_test
