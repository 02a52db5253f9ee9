#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace basalt {

// What to do with one of a child's output streams.
enum class OutputMode {
  capture,  // collected into ProcessResult
  discard,  // sent to the null device
  inherit,  // shared with this process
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
// helpers that outlive the call that started them but whose lifetime the
// caller owns: destroying the handle kills the child. A program started for
// the user is a UserProgram instead.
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

// A program started for the user (an installer, the game's launcher): once
// started it belongs to the user, not to the launcher. It leads its own
// session, so neither a signal to the launcher's process group (Ctrl-C in a
// terminal) nor the end of the launcher's terminal session reaches it. It
// starts with its standard input from the null device, every signal at its
// default and no descriptor of the launcher beyond 0 to 2, so it holds none
// of the launcher's pipes, locks or files open. Destroying the handle, an
// exception or the launcher's exit leaves it running.
//
// While the launcher runs, a background thread reaps the program as soon as
// it ends, whether anybody asks about it or not, so it never lingers as a
// zombie. The thread shares only the handle's state, never the handle, so
// a handle may be destroyed at any time. pid and isRunning may be called
// from any thread, also concurrently. Copies observe the same program; a
// moved-from handle may only be destroyed or assigned to.
class UserProgram {
 public:
  // Throws std::system_error when the program cannot be started (missing
  // executable, no permission, ...) and std::invalid_argument for a spec
  // with standard input. `capture` modes are treated as `discard`.
  static UserProgram start(const ProcessSpec& spec);

  pid_t pid() const;
  // True exactly while the program runs: false from the moment it has
  // ended, reaped yet or not. Never blocks.
  bool isRunning() const;
  // How the program ended (its status, or the signal that ended it); nullopt
  // while it runs, and when its status was collected elsewhere (SIGCHLD set
  // to be ignored). Never blocks.
  std::optional<ProcessResult> exitStatus() const;

 private:
  struct State;
  explicit UserProgram(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace basalt
