// A lock handed to a tool outlives a launcher killed while the tool runs,
// until the tool ends; a lock not handed over ends with the launcher.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "basalt/host/file_lock.h"
#include "basalt/host/process.h"
#include "basalt/host/process_info.h"
#include "basalt/support/quoting.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

bool lockIsFree(const fs::path& file) { return host::FileLock::tryAcquire(file).has_value(); }

TEST(SharedLock, AToolHandedTheLockHoldsItAfterTheLauncherIsKilledUntilTheToolEnds) {
  testkit::TempDir dir;
  const fs::path lockFile = dir / "wrapper.lock";
  const fs::path toolPid = dir / "tool.pid";
  for (const bool handedOver : {true, false}) {
    SCOPED_TRACE(handedOver ? "handed over" : "not handed over");
    fs::remove(toolPid);
    // The launcher stand-in: a real process that takes the lock and runs a
    // tool, killed while the tool runs.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      auto lock = host::FileLock::tryAcquire(lockFile);
      if (!lock) ::_exit(3);
      const std::string pidFile = quoting::shellWord(toolPid.string());
      ProcessSpec spec{.executable = "/bin/sh",
                       .arguments = {"-c", "echo $$ > " + pidFile + ".new && mv " + pidFile + ".new " + pidFile +
                                               " && exec sleep 600"}};
      if (handedOver) spec.sharedDescriptors = {lock->descriptor()};
      runToCompletion(spec);
      ::_exit(0);
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists(toolPid); }));
    ::kill(launcher, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const pid_t tool = std::stoi(testkit::readFile(toolPid));
    EXPECT_TRUE(host::processIsAlive(tool)) << "the tool leads its own group and outlives the launcher";
    EXPECT_EQ(lockIsFree(lockFile), !handedOver);
    ::kill(tool, SIGKILL);
    EXPECT_TRUE(testkit::waitUntil([&] { return lockIsFree(lockFile); })) << "the lock ends with the tool";
  }
}

TEST(SharedLock, AProgramStartedForTheUserIsHandedNoDescriptor) {
  testkit::TempDir dir;
  auto lock = host::FileLock::tryAcquire(dir / "wrapper.lock");
  ASSERT_TRUE(lock);
  ProcessSpec spec{.executable = "/bin/sleep", .arguments = {"30"}, .sharedDescriptors = {lock->descriptor()}};
  EXPECT_THROW(UserProgram::start(spec), std::invalid_argument);
}

}  // namespace
}  // namespace basalt
