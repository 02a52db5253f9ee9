#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "basalt/host/process.h"
#include "basalt/host/process_info.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

const ProcessSpec kSleeper{.executable = "/bin/sleep", .arguments = {"30"}};

// True once `pid` is no child of this process any more: reaped, not merely
// ended. Never reaps it itself.
bool reaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

std::string procLink(pid_t pid, const std::string& entry) {
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/" + entry).string();
}

// The descriptor numbers `pid` holds open.
std::set<std::string> openDescriptors(pid_t pid) {
  std::set<std::string> descriptors;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    descriptors.insert(entry.path().filename().string());
  }
  return descriptors;
}

// True once `pid` (a sleep(1)) waits in its timed sleep, past its start-up.
bool isSleeping(pid_t pid) {
  return testkit::readFile("/proc/" + std::to_string(pid) + "/wchan").find("nanosleep") != std::string::npos;
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status.
std::string procStatus(pid_t pid, const std::string& name) {
  const std::string status = testkit::readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) return {};
  const size_t begin = at + name.size() + 3;
  return status.substr(begin, status.find('\n', begin) - begin);
}

// The signals 1 to 31 of a /proc signal mask. glibc leaves its own two
// internal real-time signals ignored in every spawned child; they are not
// the program's to use.
uint64_t standardSignals(const std::string& hexMask) { return std::stoull(hexMask, nullptr, 16) & 0x7fffffffu; }

TEST(UserProgram, IsRunningExactlyWhileTheProgramRuns) {
  auto program = UserProgram::start(kSleeper);
  const pid_t pid = program.pid();
  EXPECT_TRUE(program.isRunning());
  ::kill(pid, SIGKILL);
  // Each answer is bracketed by what the kernel shows: a process that had
  // ended (zombie or gone) before the question must be answered "ended", one
  // still alive after it must be answered "running".
  for (;;) {
    const bool endedBefore = !host::processIsAlive(pid);
    const bool running = program.isRunning();
    const bool aliveAfter = host::processIsAlive(pid);
    if (endedBefore) {
      EXPECT_FALSE(running);
      break;
    }
    if (aliveAfter) {
      ASSERT_TRUE(running);
    }
  }
  // "Ended" is only ever answered once the program is reaped.
  EXPECT_TRUE(reaped(pid));
  EXPECT_FALSE(program.isRunning());
}

TEST(UserProgram, ReapedWhenItEndsThoughNobodyAsks) {
  auto program = UserProgram::start({.executable = "/bin/sh", .arguments = {"-c", "exit 3"}});
  EXPECT_TRUE(testkit::waitUntil([&] { return reaped(program.pid()); }));
  EXPECT_FALSE(program.isRunning());
}

TEST(UserProgram, TellsHowTheProgramEndedOnceItHas) {
  auto sleeper = UserProgram::start(kSleeper);
  EXPECT_EQ(sleeper.exitStatus(), std::nullopt) << "while it runs";
  ::kill(sleeper.pid(), SIGKILL);
  ASSERT_TRUE(testkit::waitUntil([&] { return sleeper.exitStatus().has_value(); }));
  EXPECT_TRUE(sleeper.exitStatus()->signaled);
  EXPECT_EQ(sleeper.exitStatus()->status, SIGKILL);

  // Seen through a copy of the handle, as through the handle itself.
  const auto exiting = UserProgram::start({.executable = "/bin/sh", .arguments = {"-c", "exit 194"}});
  const UserProgram copy = exiting;
  ASSERT_TRUE(testkit::waitUntil([&] { return copy.exitStatus().has_value(); }));
  EXPECT_FALSE(copy.exitStatus()->signaled);
  EXPECT_EQ(copy.exitStatus()->status, 194);
  EXPECT_EQ(exiting.exitStatus()->status, 194);
}

TEST(UserProgram, ReplacingOrDestroyingTheHandleLeavesTheProgramRunning) {
  auto program = UserProgram::start(kSleeper);
  const pid_t replaced = program.pid();
  // As the wrapper manager keeps only its last started program.
  program = UserProgram::start(kSleeper);
  pid_t destroyed = -1;
  {
    auto other = UserProgram::start(kSleeper);
    destroyed = other.pid();
  }
  for (pid_t pid : {replaced, destroyed}) {
    EXPECT_TRUE(host::processIsAlive(pid)) << pid;
    // Its reaper outlives the handle: the program ends and is gone.
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(testkit::waitUntil([&] { return reaped(pid); })) << pid;
  }
  ::kill(program.pid(), SIGTERM);
}

TEST(UserProgram, StartsInItsOwnSessionWithNullInputOnlyTheStandardDescriptorsAndDefaultSignals) {
  // A pipe that is not close-on-exec, as a descriptor opened elsewhere in the
  // launcher would be, and a signal the launcher ignores (as under nohup).
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  const auto previousHangUp = ::signal(SIGHUP, SIG_IGN);

  struct Case {
    OutputMode mode;
    std::string output;  // where descriptors 1 and 2 lead
  } cases[] = {
      {OutputMode::discard, "/dev/null"},
      {OutputMode::capture, "/dev/null"},
      {OutputMode::inherit, procLink(::getpid(), "fd/1")},
  };
  for (const auto& c : cases) {
    ProcessSpec spec = kSleeper;
    spec.standardOutput = spec.standardError = c.mode;
    auto program = UserProgram::start(spec);
    const pid_t pid = program.pid();
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(::getpgid(pid), pid);

    // While the program starts, its dynamic loader and locale set-up open
    // and close files of their own: count its descriptors once it sleeps.
    EXPECT_TRUE(testkit::waitUntil([&] { return isSleeping(pid); }));
    EXPECT_EQ(openDescriptors(pid), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(procLink(pid, "fd/0"), "/dev/null");
    if (c.mode == OutputMode::inherit) {
      EXPECT_EQ(procLink(pid, "fd/1"), procLink(::getpid(), "fd/1"));
      EXPECT_EQ(procLink(pid, "fd/2"), procLink(::getpid(), "fd/2"));
    } else {
      EXPECT_EQ(procLink(pid, "fd/1"), c.output);
      EXPECT_EQ(procLink(pid, "fd/2"), c.output);
    }
    EXPECT_EQ(standardSignals(procStatus(pid, "SigIgn")), 0u);
    EXPECT_EQ(standardSignals(procStatus(pid, "SigBlk")), 0u);
    ::kill(pid, SIGKILL);
  }
  ::signal(SIGHUP, previousHangUp);
  ::close(leaked[0]);
  ::close(leaked[1]);
}

TEST(UserProgram, ReportsWhatCannotBeStarted) {
  try {
    UserProgram::start({.executable = "/nonexistent/game"});
    FAIL() << "started a missing program";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("/nonexistent/game"), std::string::npos);
  }
  ProcessSpec withInput = kSleeper;
  withInput.standardInput = "text";
  EXPECT_THROW(UserProgram::start(withInput), std::invalid_argument);
}

// This test process stands in for init: orphans below it come to it rather
// than to the machine's first process (which, in a container, may not reap).
class OrphanAdopter {
 public:
  OrphanAdopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~OrphanAdopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  OrphanAdopter(const OrphanAdopter&) = delete;
  OrphanAdopter& operator=(const OrphanAdopter&) = delete;
};

TEST(UserProgram, OutlivesTheLauncherHoweverItEnds) {
  struct Case {
    const char* what;
    std::function<void()> end;  // how the launcher stand-in ends
    std::function<bool(int)> ended;
  } cases[] = {
      {"quits while it holds the handle", [] { std::exit(0); }, ::testing::ExitedWithCode(0)},
      {"Ctrl-C reaches its process group",
       [] {
         ::signal(SIGINT, SIG_DFL);
         ::kill(0, SIGINT);
       },
       ::testing::KilledBySignal(SIGINT)},
      {"a hang-up reaches its process group",
       [] {
         ::signal(SIGHUP, SIG_DFL);
         ::kill(0, SIGHUP);
       },
       ::testing::KilledBySignal(SIGHUP)},
      {"killed", [] { ::kill(::getpid(), SIGKILL); }, ::testing::KilledBySignal(SIGKILL)},
  };
  OrphanAdopter adopter;
  testkit::TempDir dir;
  for (const auto& c : cases) {
    const fs::path pidFile = dir / "program.pid";
    fs::remove(pidFile);
    // The launcher stand-in is a real process leading its own group, as the
    // CLI does in a terminal; it starts the program and ends.
    EXPECT_EXIT(
        {
          ::setpgid(0, 0);
          auto program = UserProgram::start(kSleeper);
          testkit::writeFile(pidFile, std::to_string(program.pid()));
          c.end();
        },
        c.ended, "")
        << c.what;
    const pid_t pid = std::stoi(testkit::readFile(pidFile));
    EXPECT_TRUE(host::processIsAlive(pid)) << c.what;
    EXPECT_EQ(::getsid(pid), pid) << c.what;
    // Adopted, running, and it ends by the next signal it gets, not by one
    // meant for the launcher.
    EXPECT_EQ(std::stoi(procStatus(pid, "PPid")), ::getpid()) << c.what;
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid) << c.what;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.what << ": status " << status;
  }
}

}  // namespace
}  // namespace basalt
