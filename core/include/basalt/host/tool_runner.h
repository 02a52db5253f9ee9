#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "basalt/host/process.h"

namespace basalt {

// A command-line tool that ended with a non-zero status or by a signal.
class ToolFailure : public std::runtime_error {
 public:
  ToolFailure(std::filesystem::path executable, int status, std::string standardError);

  // The executable as it was given, not the whole command line.
  const std::filesystem::path& executable() const { return executable_; }
  // The exit status, or the number of the signal that ended the tool.
  int status() const { return status_; }
  // The error output as UTF-8, trimmed of white space and line breaks at
  // both ends; empty when it was not valid UTF-8.
  const std::string& standardError() const { return standardError_; }

 private:
  std::filesystem::path executable_;
  int status_;
  std::string standardError_;
};

// Runs a tool (argument vector, no shell) to its end with both output
// streams drained concurrently and its input from the null device, and
// returns its standard output, untrimmed (empty when it is not valid UTF-8).
// Throws ToolFailure when it fails, std::system_error when it cannot start.
std::string runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
// The same for a child with its own environment or working directory; the
// spec's output modes are ignored (both streams are captured).
std::string runTool(ProcessSpec spec);

}  // namespace basalt
