// Builds killed (SIGKILL) at points inside the swap or while the old
// wrapper is removed, then a new start: the user's prefix is back in the
// live wrapper, byte for byte, and neither a staging root nor anything in
// the trash is left, or, where the prefix cannot be put back, it is kept and
// named.

#include <gmock/gmock.h>
#include <signal.h>

#include "basalt/host/file_lock.h"
#include "basalt/host/process.h"
#include "basalt/support/quoting.h"
#include "build_support.h"
#include "testkit/macho_images.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"
#include "testkit/wait.h"

namespace wrapperbuild {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CrashRecovery : public WrapperBuildTest {
 protected:
  // Runs a build of a template with a prefix of its own in another process
  // and returns it waiting at `checkpoint` (build_child.cpp).
  void buildUntil(std::string_view checkpoint, std::optional<basalt::ChildProcess>& child) {
    testkit::TemplateSpec templateSpec;
    templateSpec.withOwnPrefix = true;
    const fs::path marker = environment.root() / "reached";
    fs::remove(marker);
    child = basalt::ChildProcess::start(basalt::ProcessSpec{
        .executable = WRAPPER_BUILD_CHILD,
        .arguments = {paths().supportRoot().string(), (environment.root() / "child-tools").string(),
                      fixture.makeTemplateArchive(templateSpec).string(), fixture.makeEngineArchive().string(),
                      fixture.makeDXMTArchive().string(), testkit::hostResolverLibrary().string(),
                      std::string(checkpoint), marker.string()},
        .standardError = basalt::OutputMode::inherit,
    });
    ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists(marker) || child->poll().has_value(); }, 180s));
    ASSERT_TRUE(fs::exists(marker)) << "the build ended before " << checkpoint;
  }

  void kill(basalt::ChildProcess& child) {
    child.kill(SIGKILL);
    child.wait();
    testkit::WrapperFixture::killWrapperProcesses(paths());
  }

  // The same, killed there.
  void buildAndKillAt(std::string_view checkpoint) {
    std::optional<basalt::ChildProcess> child;
    buildUntil(checkpoint, child);
    if (child) kill(*child);
  }

  // A new start's recovery, with the trash's removal waited for.
  bool recover(Reports& into) {
    auto wrapper = manager();
    const bool recovered = wrapper.recovery().recoverInterruptedBuilds(into.onLog());
    EXPECT_TRUE(wrapper.trash().waitUntilEmptied({}));
    return recovered;
  }
  bool recover() { return recover(reports); }
};

TEST_F(CrashRecovery, AKilledSwapLeavesTheUsersPrefixInTheLiveWrapperAtTheNextStart) {
  struct Case {
    const char* checkpoint;
    bool oldWrapperBack;  // else the finished new wrapper stays
  };
  const std::vector<Case> cases{
      {"move-old-aside", true},          // nothing moved yet
      {"move-new-in", true},             // the old wrapper is aside, no wrapper is live
      {"remove-template-prefix", true},  // the new wrapper is live with the template's prefix
      {"move-saved-prefix", true},       // the template's prefix is gone, the user's waits aside
      {"set-borderless", true},          // the user's prefix is in the new wrapper, the swap unfinished
      {"trash-staging", false},          // the swap is complete, the old wrapper not yet in the trash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checkpoint);
    fs::remove_all(paths().supportRoot());
    installOldWrapperWithUserPrefix();
    const std::string wrapperBefore = testkit::treeDigest(paths().wrapperApp());
    const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
    const std::string outsideBefore = testkit::treeDigest(outside());

    buildAndKillAt(c.checkpoint);
    ASSERT_EQ(stagingRoots().size(), 1u);
    Reports recovery;
    EXPECT_TRUE(recover(recovery));

    EXPECT_TRUE(stagingRoots().empty());
    EXPECT_TRUE(trashEntries().empty());
    ASSERT_TRUE(fs::exists(paths().driveCDir()));
    EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
    EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
    if (c.oldWrapperBack) {
      EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), wrapperBefore);
    }
    const auto lines = recovery.logs();
    const bool restoreLogged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Восстановлена прежняя обёртка");
    });
    EXPECT_EQ(restoreLogged, c.checkpoint != std::string_view("move-old-aside") && c.oldWrapperBack);
  }
}

// The old wrapper in the trash while another launcher removes it: a start
// of this one leaves that tree alone, and once the remover is killed the
// next start takes it up. Nothing of the user's was ever in it.
TEST_F(CrashRecovery, ATreeInTheTrashIsRemovedByOneLauncherAndAKilledOnesByTheNextStart) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  const std::string outsideBefore = testkit::treeDigest(outside());

  std::optional<basalt::ChildProcess> remover;
  buildUntil("trash-removal", remover);
  ASSERT_TRUE(remover);
  EXPECT_TRUE(stagingRoots().empty());
  const auto trees = trashedTrees();
  ASSERT_EQ(trees.size(), 1u);
  const fs::path oldWrapper = trees.front() / "PreviousWrapper.app";
  EXPECT_EQ(testkit::readFile(oldWrapper / "Contents/SharedSupport/Logs/LastRunWine.log"), "old wrapper's log");
  EXPECT_FALSE(fs::exists(oldWrapper / "Contents/SharedSupport/prefix"));
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore) << "the new wrapper is live with the prefix";
  const std::string trashedBefore = testkit::treeDigest(trees.front());

  EXPECT_TRUE(recover());
  EXPECT_EQ(trashedTrees(), trees);
  EXPECT_EQ(testkit::treeDigest(trees.front()), trashedBefore) << "removed under its remover";

  kill(*remover);
  EXPECT_TRUE(recover());
  EXPECT_TRUE(trashEntries().empty());
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
}

TEST_F(CrashRecovery, AKilledFirstBuildLeavesNothingBehind) {
  buildAndKillAt("set-borderless");
  ASSERT_TRUE(fs::exists(paths().wrapperApp()));
  EXPECT_TRUE(recover());
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths().wrapperApp())))
      << "a half-made first wrapper would pass for an installed one";
  EXPECT_TRUE(stagingRoots().empty());
}

TEST_F(CrashRecovery, APrefixThatCannotBePutBackIsNeverDeleted) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  buildAndKillAt("move-saved-prefix");
  // Something else took the live place meanwhile: the user's prefix, still
  // waiting in the staging root, is not the live wrapper's to replace.
  fs::remove_all(paths().wrapperApp());
  fixture.installWrapper(paths(), {}, {}, /*createPrefix=*/false);

  EXPECT_TRUE(recover());
  ASSERT_EQ(stagingRoots().size(), 1u);
  const fs::path backup = stagingRoots().front();
  EXPECT_TRUE(reports.logged("Не удалось восстановить обёртку. Резервные файлы находятся в " + backup.string() + "."));
  EXPECT_EQ(testkit::treeDigest(backup / "PreviousWrapper.app/Contents/SharedSupport/prefix"), prefixBefore);
}

TEST_F(CrashRecovery, RecoveryWaitsForTheProcessThatHoldsTheWrapper) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  buildAndKillAt("move-new-in");

  // Another launcher process is at work on the wrapper: this start leaves
  // its staging root alone.
  basalt::ChildProcess holder = basalt::ChildProcess::start(basalt::ProcessSpec{
      .executable = "/usr/bin/flock", .arguments = {"-x", "-o", paths().wrapperLockFile().string(), "sleep", "20"}});
  ASSERT_TRUE(testkit::waitUntil([&] { return !basalt::host::FileLock::tryAcquire(paths().wrapperLockFile()); }));
  EXPECT_FALSE(recover());
  EXPECT_EQ(stagingRoots().size(), 1u);
  EXPECT_FALSE(fs::exists(paths().wrapperApp()));

  holder.kill(SIGKILL);
  holder.wait();
  ASSERT_TRUE(testkit::waitUntil([&] { return recover(); }));
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  EXPECT_TRUE(stagingRoots().empty());
}

// A launcher killed while its tool still writes into a staging root: the
// tool holds the operation's lock until it ends, so the next start leaves
// that root alone while the tool runs, and recovers once it has ended.
TEST_F(CrashRecovery, AKilledLaunchersToolKeepsTheWrapperLockedUntilItEnds) {
  installOldWrapperWithUserPrefix();
  // A staging root as a rebuild makes one, before its swap.
  const fs::path staging = paths().runtimeDir() / ".rebuild-7C1E4E0A-5B0B-4E43-9C1D-2F7C0C9E8A11";
  fs::create_directories(staging);
  testkit::TempDir dir;
  const fs::path tool = dir / "slow-tar";
  testkit::writeScript(tool, "#!/bin/sh\necho started > \"$0.started\"\nsleep 3\necho written > " +
                                 basalt::quoting::shellWord((staging / "written").string()) + "\n");
  basalt::ChildProcess launcher = basalt::ChildProcess::start(basalt::ProcessSpec{
      .executable = WRAPPER_TOOL_CHILD,
      .arguments = {paths().supportRoot().string(), tool.string(), (dir / "begun").string()},
      .standardError = basalt::OutputMode::inherit,
  });
  ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists(dir / "slow-tar.started"); }, 30s));
  launcher.kill(SIGKILL);
  launcher.wait();

  EXPECT_FALSE(recover()) << "the killed launcher's tool still holds the wrapper";
  EXPECT_TRUE(fs::exists(staging)) << "nothing is removed under the writer";
  ASSERT_TRUE(testkit::waitUntil([&] { return recover(); }, 30s)) << "the lock never came free";
  EXPECT_TRUE(fs::exists(paths().winePrefixDir()));
  EXPECT_FALSE(fs::exists(staging)) << "the next start recovered once the tool had ended";
}

}  // namespace
}  // namespace wrapperbuild
