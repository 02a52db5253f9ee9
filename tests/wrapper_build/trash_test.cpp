// The trash below the runtime folder: what a start-up takes up there, what
// it leaves to a remover that still works, where it never reaches, and the
// wait for its removal.

#include <gmock/gmock.h>
#include <signal.h>

#include "basalt/host/file_lock.h"
#include "basalt/host/process.h"
#include "build_support.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"
#include "testkit/wait.h"

namespace wrapperbuild {
namespace {

namespace fs = std::filesystem;

class Trash : public WrapperBuildTest {
 protected:
  fs::path trash() const { return paths().runtimeDir() / ".trash"; }

  // A tree as an old wrapper leaves it, with links that point out of it.
  void plantTree(const fs::path& tree) const {
    testkit::writeFile(tree / "PreviousWrapper.app/Contents/SharedSupport/wine/lib/module.dll", "module");
    testkit::writeFile(tree / "PreviousWrapper.app/Contents/Resources/.hidden", "hidden");
    testkit::writeFile(tree / "PreviousWrapper.app/Contents/Resources/Значок.icns", "icon");
    fs::create_directories(tree / "PreviousWrapper.app/Contents/empty");
    fs::create_directory_symlink(outside() / "home", tree / "PreviousWrapper.app/Contents/home");
    fs::create_symlink(outside() / "root/etc/hosts", tree / "PreviousWrapper.app/Contents/hosts");
  }

  // The start-up recovery of a new launcher, its trash's removal waited for.
  bool startUp() {
    auto wrapper = manager();
    const bool recovered = wrapper.recovery().recoverInterruptedBuilds(reports.onLog());
    EXPECT_TRUE(wrapper.trash().waitUntilEmptied({}));
    return recovered;
  }
};

// Trees and claims that killed launchers left go, whether the claim is
// there or not; a tree that a live remover in another process claims stays,
// every byte of it, until that remover has gone. A link inside a tree goes
// without what it points to.
TEST_F(Trash, TheStartUpTakesUpWhatNoRemoverClaimsAndLeavesAClaimedTreeAlone) {
  testkit::writeFile(outside() / "root/etc/hosts", "127.0.0.1 localhost\n");
  testkit::writeFile(outside() / "home/Documents/letter.txt", "the user's letter");
  const std::string outsideBefore = testkit::treeDigest(outside());
  const fs::path withoutClaim = trash() / "2B8E5A4C-0E0B-4C1F-8D55-6A1F7F0B1E01";
  const fs::path withLeftClaim = trash() / "3C9F6B5D-1F1C-4D2A-9E66-7B2A8A1C2F02";
  const fs::path claimed = trash() / "4DA07C6E-2A2D-4E3B-AF77-8C3B9B2D3A03";
  plantTree(withoutClaim);
  plantTree(withLeftClaim);
  plantTree(claimed);
  testkit::writeFile(trash() / "3C9F6B5D-1F1C-4D2A-9E66-7B2A8A1C2F02.claim", "");
  testkit::writeFile(trash() / "5EB18D7F-3B3E-4F4C-B088-9D4CAC3E4B04.claim", "");  // its tree had gone
  const fs::path claim = trash() / "4DA07C6E-2A2D-4E3B-AF77-8C3B9B2D3A03.claim";
  const std::string claimedBefore = testkit::treeDigest(claimed);

  basalt::ChildProcess remover = basalt::ChildProcess::start(
      basalt::ProcessSpec{.executable = "/usr/bin/flock", .arguments = {"-x", "-o", claim.string(), "sleep", "30"}});
  ASSERT_TRUE(testkit::waitUntil([&] { return !basalt::host::FileLock::tryAcquire(claim); }));
  EXPECT_TRUE(startUp());
  EXPECT_EQ(trashEntries(), (std::vector<fs::path>{claimed, claim}));
  EXPECT_EQ(testkit::treeDigest(claimed), claimedBefore);
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);

  remover.kill(SIGKILL);
  remover.wait();
  EXPECT_TRUE(startUp());
  EXPECT_TRUE(trashEntries().empty());
  EXPECT_TRUE(fs::is_directory(trash()));
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
}

// A link in the trash's place, which the launcher never makes, leads
// nowhere: a build removes its old wrapper in place instead, and a start-up
// empties nothing where the link points.
TEST_F(Trash, ALinkInTheTrashsPlaceIsNeverFollowed) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  const fs::path elsewhere = environment.root() / "elsewhere";
  plantTree(elsewhere / "6FC29E80-4C4F-4A5D-8199-AE5DBD4F5C05");
  testkit::writeFile(elsewhere / "notes.txt", "the user's notes");
  fs::create_directory_symlink(elsewhere, trash());
  const std::string elsewhereBefore = testkit::treeDigest(elsewhere);

  auto wrapper = manager();
  build(wrapper);
  EXPECT_TRUE(stagingRoots().empty()) << "the old wrapper was removed in place";
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  EXPECT_TRUE(startUp());
  EXPECT_TRUE(fs::is_symlink(trash()));
  EXPECT_EQ(testkit::treeDigest(elsewhere), elsewhereBefore);
}

// The wait for the trash ends once what was handed to it has gone, or at a
// stop, with the removal going on.
TEST_F(Trash, WaitingEndsOnceTheTreeHasGoneOrAtAStop) {
  auto wrapper = manager();
  HeldRemoval held(wrapper.trash());
  const fs::path tree = paths().runtimeDir() / ".rebuild-7E0D3F91-5D50-4B6E-92AA-BF6ECE506D06";
  plantTree(tree);
  wrapper.trash().discard(tree);
  EXPECT_FALSE(fs::exists(tree));
  ASSERT_TRUE(held.waitUntilReached());
  ASSERT_EQ(trashedTrees().size(), 1u);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(wrapper.trash().waitUntilEmptied(stop.get_token()));
  held.release();
  EXPECT_TRUE(wrapper.trash().waitUntilEmptied({}));
  EXPECT_TRUE(trashEntries().empty());
}

}  // namespace
}  // namespace wrapperbuild
