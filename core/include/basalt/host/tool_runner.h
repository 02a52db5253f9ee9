#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "basalt/host/process.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/error.h"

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

// One bounded run of a tool.
struct ToolRun {
  // What to run. Both output streams are captured, except one set to
  // OutputMode::discard: a Wine program's output stays open while Wine's services that
  // it started linger, so its end is never waited for.
  ProcessSpec spec;
  // What the tool does for the user, as a Russian phrase that the failure
  // names ("распаковка шаблона").
  std::string purpose;
  // How long it may run; a limit that is not positive is refused.
  std::chrono::milliseconds limit{0};
  // How long its process group has to end after SIGTERM before SIGKILL.
  std::chrono::milliseconds grace = RunBounds::defaultGrace;
};

// A tool that ran over its time limit; its process group has been ended.
class ToolTimedOut : public Error {
 public:
  ToolTimedOut(std::filesystem::path executable, std::string purpose, std::chrono::milliseconds limit);

  const std::filesystem::path& executable() const { return executable_; }
  const std::string& purpose() const { return purpose_; }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::filesystem::path executable_;
  std::string purpose_;
  std::chrono::milliseconds limit_;
};

// A tool ended early because a stop was requested: a cancellation, caught
// as OperationCancelled, whose message also names the tool and its purpose.
class ToolStopped : public OperationCancelled {
 public:
  ToolStopped(std::filesystem::path executable, std::string purpose);

  const std::filesystem::path& executable() const { return executable_; }
  const std::string& purpose() const { return purpose_; }

 private:
  std::filesystem::path executable_;
  std::string purpose_;
};

// Runs a tool (argument vector, no shell) to its end with both output
// streams drained concurrently and its input from the null device, and
// returns its standard output, untrimmed (empty when it is not valid UTF-8).
// Throws ToolFailure when it fails, std::system_error when it cannot start.
// It may run as long as it takes; runTool(ToolRun) bounds it.
std::string runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
// The same for a child with its own environment or working directory; the
// spec's output modes are ignored (both streams are captured).
std::string runTool(ProcessSpec spec);

// The same within the run's time limit and until `stop` is requested:
// either ends the tool's whole process group (RunBounds) and throws
// ToolTimedOut or ToolStopped. A tool that has finished by the time the
// stop is requested counts as finished. Throws std::invalid_argument for a
// limit that is not positive.
std::string runTool(const ToolRun& run, std::stop_token stop = {});

}  // namespace basalt
