#include "basalt/host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
  void keep(int fd) { check(host::keepDescriptor(actions_, fd)); }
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
  for (int fd : spec.sharedDescriptors) actions.keep(fd);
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

using Clock = std::chrono::steady_clock;

// The longest the runner waits without looking at the stop token.
constexpr std::chrono::milliseconds kLongestWait{100};

std::chrono::milliseconds untilThen(Clock::time_point then, Clock::time_point now) {
  if (then <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(then - now);
}

// Whether the child has ended, without reaping it: until it is reaped its
// pid, and with it its process group's id, cannot pass to another process,
// so a signal to the group can only reach what the child started.
bool hasEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitid");
  }
}

// Ends a child's process group early: SIGTERM to all of it first, then
// SIGKILL once the child itself has ended (what it leaves behind gets no
// grace of its own) or the grace has passed.
class GroupEnding {
 public:
  GroupEnding(pid_t group, std::chrono::milliseconds grace) : group_(group), grace_(grace) {}

  void begin(Clock::time_point now) {
    ::kill(-group_, SIGTERM);
    begun_ = true;
    killDue_ = now + grace_;
  }
  void advance(Clock::time_point now, bool childEnded) {
    if (!begun_ || killed_ || (!childEnded && now < killDue_)) return;
    ::kill(-group_, SIGKILL);
    killed_ = true;
    killDue_ = Clock::time_point::max();
  }
  bool killed() const { return killed_; }
  // When the grace runs out; never before the ending begins or after SIGKILL.
  Clock::time_point killDue() const { return killDue_; }

 private:
  const pid_t group_;
  const std::chrono::milliseconds grace_;
  bool begun_ = false;
  bool killed_ = false;
  Clock::time_point killDue_ = Clock::time_point::max();
};

// The pause between looks at a child that holds no pipe of the runner's:
// short at first, so that a child that has just closed its pipes is reaped
// at once, and longer the longer it runs.
class IdleWait {
 public:
  void sleep(std::chrono::milliseconds limit) {
    std::this_thread::sleep_for(std::min(step_, limit));
    step_ = std::min(step_ * 2, kLongestWait);
  }
  void reset() { step_ = std::chrono::milliseconds(1); }

 private:
  std::chrono::milliseconds step_{1};
};

// The parent's ends of a child's pipes. The input is written by the same
// poll loop that drains the outputs, so a child that answers before it has
// read everything cannot deadlock.
class PipeTraffic {
 public:
  PipeTraffic(Fd input, std::string pendingInput, Fd out, Fd err)
      : input_(std::move(input)), pendingInput_(std::move(pendingInput)) {
    streams_[0] = std::move(out);
    streams_[1] = std::move(err);
    if (input_.get() >= 0) ::fcntl(input_.get(), F_SETFL, O_NONBLOCK);
    if (pendingInput_.empty()) input_.reset();
  }

  bool open() const { return streams_[0].get() >= 0 || streams_[1].get() >= 0 || input_.get() >= 0; }

  // Waits up to `timeout` for a pipe to be ready and serves every one that is.
  void serve(std::chrono::milliseconds timeout) {
    pollfd fds[3];
    int owner[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (streams_[i].get() >= 0) {
        fds[count] = {streams_[i].get(), POLLIN, 0};
        owner[count++] = i;
      }
    }
    if (input_.get() >= 0) {
      fds[count] = {input_.get(), POLLOUT, 0};
      owner[count++] = kInput;
    }
    if (::poll(fds, count, static_cast<int>(timeout.count())) <= 0) return;  // EINTR: the caller loops
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owner[i] == kInput) {
        writeSome();
      } else {
        readSome(owner[i]);
      }
    }
  }

  std::string takeOutput() { return std::move(collected_[0]); }
  std::string takeError() { return std::move(collected_[1]); }

 private:
  static constexpr int kInput = 2;

  void writeSome() {
    std::string_view rest = std::string_view(pendingInput_).substr(written_);
    ssize_t done = ::write(input_.get(), rest.data(), rest.size());
    if (done > 0) written_ += static_cast<size_t>(done);
    // A child that closed its input reads no more of it.
    if (done < 0 && errno != EAGAIN && errno != EINTR) written_ = pendingInput_.size();
    if (written_ == pendingInput_.size()) input_.reset();
  }

  void readSome(int stream) {
    char buffer[65536];
    ssize_t got = ::read(streams_[stream].get(), buffer, sizeof buffer);
    if (got > 0) {
      collected_[stream].append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      streams_[stream].reset();
    }
  }

  Fd input_;
  std::string pendingInput_;
  size_t written_ = 0;
  Fd streams_[2];
  std::string collected_[2];
};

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

ProcessResult runToCompletion(const ProcessSpec& spec, std::stop_token stop, RunBounds bounds) {
  ignoreBrokenPipes();
  FileActions actions;
  std::optional<Pipe> inputPipe;
  if (spec.standardInput) {
    inputPipe = Pipe::make();
    actions.dup(inputPipe->read.get(), STDIN_FILENO);
  } else {
    actions.openNull(STDIN_FILENO);
  }
  auto outPipe = routeOutput(actions, spec.standardOutput, STDOUT_FILENO);
  auto errPipe = routeOutput(actions, spec.standardError, STDERR_FILENO);

  // The child leads its own process group so that ending it early also ends
  // the programs it started.
  const pid_t pid = spawn(spec, actions, Separation::processGroup);
  const auto started = Clock::now();
  // Close the child's ends so that end-of-file arrives when it exits.
  Fd input;
  if (inputPipe) {
    inputPipe->read.reset();
    input = std::move(inputPipe->write);
  }
  PipeTraffic traffic(std::move(input), spec.standardInput.value_or(std::string()), parentEnd(outPipe),
                      parentEnd(errPipe));

  const Clock::time_point deadline = bounds.timeLimit ? started + *bounds.timeLimit : Clock::time_point::max();
  GroupEnding ending(pid, bounds.grace);
  Interruption interruption = Interruption::none;
  IdleWait idle;
  for (;;) {
    const auto now = Clock::now();
    const bool ended = hasEnded(pid);
    if (interruption == Interruption::none) {
      if (ended && !traffic.open()) break;
      interruption = stop.stop_requested() ? Interruption::stopRequest
                     : now >= deadline     ? Interruption::timeLimit
                                           : Interruption::none;
      if (interruption != Interruption::none) ending.begin(now);
    }
    if (interruption != Interruption::none) {
      ending.advance(now, ended);
      // Descendants that left the group may still hold the pipes; once the
      // group is killed and the child has ended, nothing more is waited for.
      if (ended && ending.killed()) break;
    }

    auto wait = kLongestWait;
    if (interruption == Interruption::none) wait = std::min(wait, untilThen(deadline, now));
    wait = std::min(wait, untilThen(ending.killDue(), now));
    if (traffic.open()) {
      traffic.serve(wait);
      idle.reset();
    } else {
      idle.sleep(wait);
    }
  }
  ProcessResult result = reap(pid);
  result.standardOutput = traffic.takeOutput();
  result.standardError = traffic.takeError();
  result.interruption = interruption;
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
  // A program of the user's may outlive the launcher by days; a lock or file
  // of the launcher's must not live as long.
  if (!spec.sharedDescriptors.empty()) {
    throw std::invalid_argument("a program started for the user shares no descriptor: " + spec.executable.string());
  }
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
