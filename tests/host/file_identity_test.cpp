/*
 * Checks that fileIdentity tells files apart by more than their path. An identity stays the same
 * across a rename and is absent once the path is gone. It differs for a symbolic link to the file
 * and for a new directory made where a removed one was, even when the inode number is reused.
 */
#include "basalt/host/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/temp_dir.h"

namespace basalt::host {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, FollowsARenameAndNeverALink) {
  testkit::TempDir dir;
  const fs::path first = dir.path() / "first";
  fs::create_directory(first);
  const auto before = fileIdentity(first);
  ASSERT_TRUE(before.has_value());
  fs::rename(first, dir.path() / "moved");
  EXPECT_EQ(fileIdentity(dir.path() / "moved"), before);
  EXPECT_EQ(fileIdentity(first), std::nullopt);

  fs::create_directory_symlink(dir.path() / "moved", dir.path() / "link");
  // The link gets an identity of its own, not its target's, so the link is not followed.
  EXPECT_NE(fileIdentity(dir.path() / "link"), before);
}

// The volume gives a removed directory's inode number to the next one made;
// the identity still tells the two apart.
TEST(FileIdentity, ADirectoryMadeInTheSteadOfARemovedOneIsAnother) {
  testkit::TempDir dir;
  const fs::path place = dir.path() / "Wrapper.app";
  bool inodeReused = false;
  // Up to 200 create, remove and create rounds are tried so the volume may reuse an inode number.
  // Every round must see different identities, whether or not the numbers matched.
  for (int attempt = 0; attempt < 200 && !inodeReused; ++attempt) {
    fs::create_directory(place);
    const auto removed = fileIdentity(place);
    fs::remove(place);
    fs::create_directory(place);
    const auto made = fileIdentity(place);
    fs::remove(place);
    ASSERT_TRUE(removed && made);
    inodeReused = removed->inode == made->inode;
    EXPECT_NE(made, removed);
  }
  // If no reuse ever happened, the inequality was only checked on distinct inodes, so the test is
  // skipped instead of counted as a pass.
  if (!inodeReused) GTEST_SKIP() << "this volume never reused the inode number";
}

}  // namespace
}  // namespace basalt::host
