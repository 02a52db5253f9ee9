#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace basalt {

// What to do with one of a child's output streams.
enum class OutputMode {
  capture,   // collected into ProcessResult
  discard,   // sent to the null device
  inherit,   // shared with this process
};

// A child process to run: an argument vector, never a shell command line.
struct ProcessSpec {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // without argv[0]; argv[0] is the executable path
  // Added to (or replacing entries of) this process's environment.
  std::map<std::string, std::string> environment;
  std::optional<std::filesystem::path> workingDirectory;
  OutputMode standardOutput = OutputMode::capture;
  OutputMode standardError = OutputMode::capture;
  // Written to the child's standard input, which is the null device otherwise.
  std::optional<std::string> standardInput;
};

struct ProcessResult {
  // The exit status, or the number of the signal that ended the child.
  int status = 0;
  bool signaled = false;
  std::string standardOutput;
  std::string standardError;
  bool succeeded() const { return !signaled && status == 0; }
};

// Runs a child to completion, draining both pipes concurrently so that a
// child that fills one pipe never blocks. A set stop token kills the child
// (SIGKILL) and the call then returns its result. Throws std::system_error
// when the child cannot be started (missing executable, no permission, ...).
// The first call sets SIGPIPE to be ignored for the whole process, so that
// writing to a child that closed its input fails with EPIPE instead of
// ending the launcher; children start with SIGPIPE at its default.
ProcessResult runToCompletion(const ProcessSpec& spec, std::stop_token stop = {});

// A started child whose output streams are discarded or inherited; for
// programs that outlive the call that started them.
class ChildProcess {
 public:
  // Throws std::system_error when the child cannot be started. `capture`
  // modes are treated as `discard`.
  static ChildProcess start(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that is still running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The status once the child has exited, without waiting.
  std::optional<ProcessResult> poll();
  ProcessResult wait();
  void kill(int signal);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  void killAndReap() noexcept;
  pid_t pid_ = -1;
  std::optional<ProcessResult> result_;
};

}  // namespace basalt
