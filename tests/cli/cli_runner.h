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

// The same command line on a machine that the test describes (the test
// bed), for what this machine cannot be: a Mac ready for the game, by
// default.
inline const std::filesystem::path kTestbed = CLI_TESTBED;

struct Machine {
  std::string chip = "arm64";
  std::string os = "15.0";
  bool rosetta = true;
  int freeGB = 500;
};

inline basalt::ProcessSpec testbedRun(std::vector<std::string> arguments, const Machine& machine = {}) {
  return basalt::ProcessSpec{
      .executable = kTestbed,
      .arguments = std::move(arguments),
      .environment = {{"TESTBED_CHIP", machine.chip},
                      {"TESTBED_OS", machine.os},
                      {"TESTBED_ROSETTA", machine.rosetta ? "1" : "0"},
                      {"TESTBED_FREE_GB", std::to_string(machine.freeGB)}},
  };
}

inline basalt::ProcessResult testbed(std::vector<std::string> arguments, const Machine& machine = {}) {
  return basalt::runToCompletion(testbedRun(std::move(arguments), machine));
}

// Whether `text` holds `part`, with the whole text shown when it does not.
inline testing::AssertionResult contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no \"" << part << "\" in:\n" << text;
}

}  // namespace cli_test
