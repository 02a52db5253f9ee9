#include "basalt/host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "spawn_descriptors.h"

extern char** environ;

namespace basalt {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Held while a pipe is made and marked close-on-exec, and while a child is
// spawned: macOS has no pipe2, so without it a child started by another
// thread in between could inherit a pipe's ends and keep its reader waiting
// for an end-of-file until that unrelated child exits.
std::mutex& descriptorLock() {
  static std::mutex lock;
  return lock;
}

void setCloseOnExec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
    throw std::system_error(errno, std::generic_category(), "fcntl(FD_CLOEXEC)");
  }
}

struct Pipe {
  Fd read;
  Fd write;
  static Pipe make() {
    std::lock_guard held(descriptorLock());
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    Pipe pipe{Fd(fds[0]), Fd(fds[1])};
    setCloseOnExec(fds[0]);
    setCloseOnExec(fds[1]);
    return pipe;
  }
};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string item(*entry);
    auto name = item.substr(0, item.find('='));
    if (extra.find(name) == extra.end()) result.push_back(std::move(item));
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  void dup(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void openNull(int to) { check(posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", O_RDWR, 0)); }
  void chdir(const std::string& directory) {
    check(posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()));
  }
  // Added last: descriptors 0 to 2 must be set up before.
  void keepOnlyStandardDescriptors(short& flags) { check(host::keepOnlyStandardDescriptors(actions_, flags)); }

 private:
  static void check(int error) {
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions");
  }
  posix_spawn_file_actions_t actions_;
};

// Sets up where stream `target` of the child goes. For a captured stream the
// pipe is returned; the caller closes its write end once the child runs.
std::optional<Pipe> routeOutput(FileActions& actions, OutputMode mode, int target) {
  switch (mode) {
    case OutputMode::capture: {
      Pipe pipe = Pipe::make();
      actions.dup(pipe.write.get(), target);
      return pipe;
    }
    case OutputMode::discard:
      actions.openNull(target);
      return std::nullopt;
    case OutputMode::inherit:
      return std::nullopt;
  }
  return std::nullopt;
}

// The parent's read end of a captured stream, with the child's end closed.
Fd parentEnd(std::optional<Pipe>& pipe) {
  if (!pipe) return Fd();
  pipe->write.reset();
  return std::move(pipe->read);
}

// How far a child is set apart from the launcher.
enum class Separation {
  // In the launcher's process group, with the launcher's descriptors that
  // are not close-on-exec.
  none,
  // Leads its own process group, so that it can be ended together with the
  // programs it started.
  processGroup,
  // A program handed to the user: leads its own session, keeps only
  // descriptors 0 to 2 and starts with every signal at its default.
  session,
};

pid_t spawn(const ProcessSpec& spec, FileActions& actions, Separation separation) {
  if (spec.workingDirectory) actions.chdir(spec.workingDirectory->string());
  std::vector<std::string> argv{spec.executable.string()};
  argv.insert(argv.end(), spec.arguments.begin(), spec.arguments.end());
  auto env = mergedEnvironment(spec.environment);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(env);

  // The launcher ignores SIGPIPE (see ignoreBrokenPipes); its children must
  // not inherit that.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  switch (separation) {
    case Separation::none:
      break;
    case Separation::processGroup:
      flags |= POSIX_SPAWN_SETPGROUP;
      break;
    case Separation::session:
      sigfillset(&defaults);
      flags |= POSIX_SPAWN_SETSID;
      actions.keepOnlyStandardDescriptors(flags);
      break;
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);  // used with POSIX_SPAWN_SETPGROUP only
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  std::unique_lock held(descriptorLock());
  int error = posix_spawn(&pid, argv[0].c_str(), actions.get(), &attributes, argvPointers.data(), envPointers.data());
  held.unlock();
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + spec.executable.string());
  }
  return pid;
}

ProcessResult decodeStatus(int status) {
  ProcessResult result;
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.status = WTERMSIG(status);
  } else {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

ProcessResult reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return decodeStatus(status);
}

// Writing to a child that has already closed its input must fail with EPIPE
// rather than kill the launcher, so SIGPIPE is ignored process-wide.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The streams of a program that outlives the call that started it: input
// from the null device, outputs discarded or inherited, since nobody reads
// them.
void routeStartedProgram(FileActions& actions, const ProcessSpec& spec) {
  if (spec.standardInput) {
    throw std::invalid_argument("a started program reads no standard input: " + spec.executable.string());
  }
  actions.openNull(STDIN_FILENO);
  if (spec.standardOutput != OutputMode::inherit) actions.openNull(STDOUT_FILENO);
  if (spec.standardError != OutputMode::inherit) actions.openNull(STDERR_FILENO);
}

}  // namespace

ProcessResult runToCompletion(const ProcessSpec& spec, std::stop_token stop) {
  ignoreBrokenPipes();
  FileActions actions;
  Fd input;
  std::optional<Pipe> inputPipe;
  if (spec.standardInput) {
    inputPipe = Pipe::make();
    actions.dup(inputPipe->read.get(), STDIN_FILENO);
  } else {
    actions.openNull(STDIN_FILENO);
  }
  auto outPipe = routeOutput(actions, spec.standardOutput, STDOUT_FILENO);
  auto errPipe = routeOutput(actions, spec.standardError, STDERR_FILENO);

  // The child leads its own process group so that cancelling also ends the
  // programs it started.
  pid_t pid = spawn(spec, actions, Separation::processGroup);
  // Close the child's ends so that end-of-file arrives when it exits.
  Fd out = parentEnd(outPipe);
  Fd err = parentEnd(errPipe);
  if (inputPipe) {
    inputPipe->read.reset();
    input = std::move(inputPipe->write);
  }

  // The input is written by the same loop that drains the outputs, so a
  // child that answers before it has read everything cannot deadlock.
  std::string_view pendingInput = spec.standardInput ? std::string_view(*spec.standardInput) : std::string_view();
  if (input.get() >= 0) ::fcntl(input.get(), F_SETFL, O_NONBLOCK);
  if (input.get() >= 0 && pendingInput.empty()) input.reset();

  std::string collected[2];
  Fd* streams[2] = {&out, &err};
  bool killed = false;
  std::optional<ProcessResult> reaped;
  while (out.get() >= 0 || err.get() >= 0 || input.get() >= 0) {
    if (stop.stop_requested() && !killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    if (killed && !reaped) {
      // A cancelled child may leave descendants holding the pipes; once it
      // has ended, stop waiting for them.
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = decodeStatus(status);
        break;
      }
    }
    pollfd fds[3];
    int count = 0;
    int owner[3];
    for (int i = 0; i < 2; ++i) {
      if (streams[i]->get() >= 0) {
        fds[count] = {streams[i]->get(), POLLIN, 0};
        owner[count++] = i;
      }
    }
    if (input.get() >= 0) {
      fds[count] = {input.get(), POLLOUT, 0};
      owner[count++] = 2;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(count), 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owner[i] == 2) {
        ssize_t written = ::write(input.get(), pendingInput.data(), pendingInput.size());
        if (written > 0) pendingInput.remove_prefix(static_cast<size_t>(written));
        if (written < 0 && errno != EAGAIN && errno != EINTR) pendingInput = {};
        if (pendingInput.empty()) input.reset();
        continue;
      }
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        collected[owner[i]].append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        streams[owner[i]]->reset();
      }
    }
  }
  ProcessResult result = reaped ? *reaped : reap(pid);
  result.standardOutput = std::move(collected[0]);
  result.standardError = std::move(collected[1]);
  return result;
}

ChildProcess ChildProcess::start(const ProcessSpec& spec) {
  FileActions actions;
  routeStartedProgram(actions, spec);
  return ChildProcess(spawn(spec, actions, Separation::none));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), result_(std::move(other.result_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    killAndReap();
    pid_ = std::exchange(other.pid_, -1);
    result_ = std::move(other.result_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { killAndReap(); }

void ChildProcess::killAndReap() noexcept {
  if (pid_ > 0 && !result_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    result_ = decodeStatus(status);
  }
}

std::optional<ProcessResult> ChildProcess::poll() {
  if (result_) return result_;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) result_ = decodeStatus(status);
  return result_;
}

ProcessResult ChildProcess::wait() {
  if (!result_) result_ = reap(pid_);
  return *result_;
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0 && !result_) ::kill(pid_, signal);
}

struct UserProgram::State {
  explicit State(pid_t started) : pid(started) {}

  // Reaps the program once it has ended; true from then on. Reaping and
  // recording happen under one lock, so while `ended` is false the pid is
  // still this program's and cannot name another process.
  bool reapIfEnded() {
    std::lock_guard held(lock);
    if (ended) return true;
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // ECHILD: reaped elsewhere (SIGCHLD set to be ignored); ended all the same.
    ended = done == pid || (done < 0 && errno == ECHILD);
    if (done == pid) result = decodeStatus(status);
    return ended;
  }

  const pid_t pid;
  std::mutex lock;
  bool ended = false;
  std::optional<ProcessResult> result;
};

UserProgram UserProgram::start(const ProcessSpec& spec) {
  FileActions actions;
  routeStartedProgram(actions, spec);
  auto state = std::make_shared<State>(spawn(spec, actions, Separation::session));
  // Waits for the end without reaping, so that only reapIfEnded reaps, then
  // reaps. Holds the state, never the handle. A wait that cannot be made
  // leaves the reaping to isRunning.
  auto reapWhenEnded = [state] {
    for (;;) {
      siginfo_t info{};
      const int waited = ::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT);
      if (waited < 0 && errno == EINTR) continue;
      if (state->reapIfEnded() || waited < 0) return;
    }
  };
  try {
    std::thread(std::move(reapWhenEnded)).detach();
  } catch (const std::system_error&) {
    // The program runs already, so its start has succeeded; without a
    // reaper thread, isRunning reaps it once it has ended.
  }
  return UserProgram(std::move(state));
}

pid_t UserProgram::pid() const { return state_->pid; }

bool UserProgram::isRunning() const { return !state_->reapIfEnded(); }

std::optional<ProcessResult> UserProgram::exitStatus() const {
  if (!state_->reapIfEnded()) return std::nullopt;
  std::lock_guard held(state_->lock);
  return state_->result;
}

}  // namespace basalt
