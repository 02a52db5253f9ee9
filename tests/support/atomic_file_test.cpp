#include "basalt/support/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

size_t entriesIn(const fs::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

TEST(AtomicFile, ReplacesContentAndSetsPermissions) {
  testkit::TempDir dir;
  auto file = dir / "Info.plist";
  writeFileAtomically(file, "old");
  writeFileAtomically(file, std::string("new\0bytes", 9), fs::perms(0600));
  EXPECT_EQ(readFile(file), std::string("new\0bytes", 9));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600));
  EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left behind";
}

TEST(AtomicFile, FailureKeepsTheOldFileAndLeavesNoTemporary) {
  testkit::TempDir dir;
  auto target = dir / "target";
  fs::create_directory(target);  // a directory cannot be replaced by a file
  EXPECT_THROW(writeFileAtomically(target, "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  EXPECT_THROW(writeFileAtomically(dir / "missing/dir/file", "x"), fs::filesystem_error);
}

TEST(AtomicFile, ReadFileReportsTheCause) {
  testkit::TempDir dir;
  try {
    readFile(dir / "absent");
    FAIL();
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), dir / "absent");
  }
  EXPECT_THROW(readFile(dir.path()), fs::filesystem_error);
}

}  // namespace
}  // namespace basalt
