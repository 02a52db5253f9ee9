/*
 * Runs external tools to completion and turns each result into text or a typed exception. Every
 * runTool path goes through runCaptured, which captures the output streams, and then outputOf,
 * which throws ToolFailure for an unsuccessful exit and otherwise returns standard output. The
 * ToolRun overload also bounds the run with a time limit and a stop token, and maps each
 * interruption to ToolTimedOut or ToolStopped before the exit status is looked at.
 */
#include "basalt/host/tool_runner.h"

#include <utility>

#include "basalt/support/text.h"

namespace basalt {
namespace {

// Output that is not valid UTF-8 is dropped whole rather than repaired.
std::string utf8OrEmpty(std::string bytes) { return text::isValidUtf8(bytes) ? std::move(bytes) : std::string(); }

// "600 с", or "250 мс" for a limit of no whole seconds.
std::string durationText(std::chrono::milliseconds duration) {
  // 600000 ms gives "600 с"; 1500 ms gives "1500 мс".
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " с";
  return std::to_string(duration.count()) + " мс";
}

// Captures both output streams, except one set to be discarded.
ProcessResult runCaptured(ProcessSpec spec, std::stop_token stop, RunBounds bounds) {
  for (OutputMode* mode : {&spec.standardOutput, &spec.standardError}) {
    // A stream set to discard stays discarded; every other mode becomes capture.
    if (*mode != OutputMode::discard) *mode = OutputMode::capture;
  }
  return runToCompletion(spec, std::move(stop), bounds);
}

// The output of a tool that ran to its end; throws ToolFailure when it failed.
std::string outputOf(const std::filesystem::path& executable, ProcessResult result) {
  if (!result.succeeded()) {
    // The message carries the trimmed standard error, or none when it is not valid UTF-8.
    throw ToolFailure(executable, result.status, text::trim(utf8OrEmpty(std::move(result.standardError))));
  }
  return utf8OrEmpty(std::move(result.standardOutput));
}

}  // namespace

ToolFailure::ToolFailure(std::filesystem::path executable, int status, std::string standardError)
    : std::runtime_error(executable.string() + " failed with status " + std::to_string(status) +
                         (standardError.empty() ? std::string() : ": " + standardError)),
      executable_(std::move(executable)),
      status_(status),
      standardError_(std::move(standardError)) {}

ToolTimedOut::ToolTimedOut(std::filesystem::path executable, std::string purpose, std::chrono::milliseconds limit)
    : Error("Программа " + executable.string() + " не завершилась за " + durationText(limit) + " и была остановлена (" +
            purpose + ")."),
      executable_(std::move(executable)),
      purpose_(std::move(purpose)),
      limit_(limit) {}

ToolStopped::ToolStopped(std::filesystem::path executable, std::string purpose)
    : OperationCancelled("Действие отменено: программа " + executable.string() + " остановлена (" + purpose + ")."),
      executable_(std::move(executable)),
      purpose_(std::move(purpose)) {}

std::string runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  return runTool(ProcessSpec{.executable = executable, .arguments = arguments});
}

std::string runTool(ProcessSpec spec) {
  const std::filesystem::path executable = spec.executable;
  // Both streams are set to capture here, even one the spec asked to discard, since runCaptured
  // alone would keep a discard.
  spec.standardOutput = OutputMode::capture;
  spec.standardError = OutputMode::capture;
  return outputOf(executable, runCaptured(std::move(spec), {}, {}));
}

std::string runTool(const ToolRun& run, std::stop_token stop) {
  // A zero or negative limit is refused before any process is started.
  if (run.limit.count() <= 0) {
    throw std::invalid_argument("a tool's time limit must be positive: " + run.spec.executable.string());
  }
  ProcessResult result = runCaptured(run.spec, std::move(stop), RunBounds{.timeLimit = run.limit, .grace = run.grace});
  // An interrupted run is reported as a timeout or a stop, never as ToolFailure, whatever status
  // it ended with.
  switch (result.interruption) {
    case Interruption::timeLimit:
      throw ToolTimedOut(run.spec.executable, run.purpose, run.limit);
    case Interruption::stopRequest:
      throw ToolStopped(run.spec.executable, run.purpose);
    case Interruption::none:
      break;
  }
  return outputOf(run.spec.executable, std::move(result));
}

}  // namespace basalt
