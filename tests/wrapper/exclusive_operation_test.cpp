/*
 * Tests ExclusiveOperation, a scope-bound guard that sets a shared flag and takes a lock file,
 * refusing with wrapperInUse while either is held. The cases are a second guard while a first
 * lives on another thread, a guard unwound by an exception, and a lock held by another process
 * through flock(1). The refused helper turns one construction into a yes or no and checks the
 * error kind.
 */
#include "basalt/wrapper/exclusive_operation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

using namespace std::chrono_literals;

// The guard is built and destroyed at once, so a probe that succeeds also releases the flag and
// the lock again.
bool refused(std::atomic<bool>& inProgress, const std::filesystem::path& lockFile) {
  try {
    ExclusiveOperation operation(inProgress, lockFile);
    return false;
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::wrapperInUse);
    return true;
  }
}

class ExclusiveOperationTest : public testing::Test {
 protected:
  testkit::TempDir dir;
  std::filesystem::path lockFile = dir / "support/wrapper.lock";
  // Shared by every guard in a test, as the in-process flag.
  std::atomic<bool> inProgress{false};
};

TEST_F(ExclusiveOperationTest, ASecondOperationFailsAtOnceWhileTheFirstRunsAndTheFirstStillClearsTheFlag) {
  std::latch firstStarted(1);
  std::latch releaseFirst(1);
  std::thread first([&] {
    ExclusiveOperation operation(inProgress, lockFile);
    firstStarted.count_down();
    releaseFirst.wait();  // the first operation is suspended, say in a download
  });
  firstStarted.wait();

  EXPECT_TRUE(refused(inProgress, lockFile));
  // A refused guard must leave alone the flag it did not set.
  EXPECT_TRUE(inProgress.load()) << "the refused operation cleared the flag of the running one";

  releaseFirst.count_down();
  first.join();
  EXPECT_FALSE(inProgress.load());
  ExclusiveOperation next(inProgress, lockFile);  // free again
  EXPECT_TRUE(inProgress.load());
}

TEST_F(ExclusiveOperationTest, AnOperationThatFailsClearsTheFlagAndTheLock) {
  EXPECT_THROW(
      {
        ExclusiveOperation operation(inProgress, lockFile);
        throw WrapperManagerError::closedDuringLaunch();
      },
      WrapperManagerError);
  EXPECT_FALSE(inProgress.load());
  EXPECT_FALSE(refused(inProgress, lockFile));
}

TEST_F(ExclusiveOperationTest, AnotherProcessHoldingTheLockKeepsEveryOperationOutUntilItDies) {
  // flock(1) takes the same advisory lock as the launcher and holds it, by
  // itself ("-o": its child does not inherit the descriptor), while its
  // child runs.
  std::filesystem::create_directories(lockFile.parent_path());
  ChildProcess holder = ChildProcess::start(
      ProcessSpec{.executable = "/usr/bin/flock", .arguments = {"-x", "-o", lockFile.string(), "sleep", "20"}});
  // Polled, because flock may not hold the lock yet right after it starts.
  ASSERT_TRUE(testkit::waitUntil([&] { return refused(inProgress, lockFile); }, 10s));
  EXPECT_FALSE(inProgress.load()) << "a refusal by the other process must not leave this process's flag set";

  holder.kill(SIGKILL);
  holder.wait();
  // The lock went with the killed process.
  ASSERT_TRUE(testkit::waitUntil([&] { return !refused(inProgress, lockFile); }, 10s));
}

}  // namespace
}  // namespace basalt
