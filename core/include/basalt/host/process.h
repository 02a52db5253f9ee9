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
  // Descriptors that the child keeps open under the same numbers, although
  // the launcher opens them close-on-exec like every other. Handing over the
  // descriptor of a host::FileLock makes the lock last until the child and
  // everything that inherited the descriptor from it have ended, also when
  // the launcher is killed first.
  std::vector<int> sharedDescriptors;
};

// Why the runner ended a child's process group before the child finished.
enum class Interruption {
  none,
  timeLimit,    // the child ran longer than its time limit
  stopRequest,  // the caller asked to stop
};

struct ProcessResult {
  // The exit status, or the number of the signal that ended the child.
  int status = 0;
  bool signaled = false;
  std::string standardOutput;
  std::string standardError;
  Interruption interruption = Interruption::none;
  bool succeeded() const { return !signaled && status == 0 && interruption == Interruption::none; }
};

// How a run is bounded. A run that reaches its time limit, or whose stop
// token is set, ends the child's whole process group: SIGTERM first, so that
// a tool can clean up, then SIGKILL once the child itself has ended or the
// grace has passed, whichever comes first.
struct RunBounds {
  static constexpr std::chrono::milliseconds defaultGrace{5'000};

  // Measured on a clock that stops while the machine sleeps, as the child
  // does. None: as long as the child takes.
  std::optional<std::chrono::milliseconds> timeLimit;
  std::chrono::milliseconds grace = defaultGrace;
};

// Runs a child to completion, draining both pipes concurrently so that a
// child that fills one pipe never blocks. The child leads its own process
// group. The call returns once the child has ended and its pipes are closed;
// a program it started that still holds them keeps the call waiting, up to
// the time limit. A time limit or a stop request ends the group as
// `bounds` says and the call then returns the child's result with the
// interruption named; it no longer waits for descendants that left the
// group. Throws std::system_error when the child cannot be started (missing
// executable, no permission, ...). The first call sets SIGPIPE to be ignored
// for the whole process, so that writing to a child that closed its input
// fails with EPIPE instead of ending the launcher; children start with
// SIGPIPE at its default.
ProcessResult runToCompletion(const ProcessSpec& spec, std::stop_token stop = {}, RunBounds bounds = {});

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
  // with standard input or shared descriptors. `capture` modes are treated
  // as `discard`.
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
