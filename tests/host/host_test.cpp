/*
 * Tests the host queries against this Linux machine and against made-up inputs. It covers version
 * parsing and ordering, and the machine name and volume capacity compared with uname. It also
 * covers the data directory taken from XDG_DATA_HOME or HOME, bundle paths derived from an
 * executable path, and translocation judged from a mount's type and point. The last tests check
 * the default tool paths and the flush and reserve calls on real descriptors. The tmpfs test skips
 * itself when its volume cannot be mounted.
 */
#include "basalt/host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "basalt/host/host_tools.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/tmpfs_mount.h"

namespace basalt::host {
namespace {

// Missing parts read as 0, and anything after a dash in the third part is dropped
// ("6.1.0-18-amd64" gives 6.1.0). A part that is not a number makes the whole result 0.0.0, as
// "x.1" shows.
TEST(Host, OSVersionParsingAndOrdering) {
  struct Case {
    const char* text;
    OSVersion version;
    const char* shown;
  } cases[] = {
      {"15.0", {15, 0, 0}, "15.0.0"}, {"14.6.1", {14, 6, 1}, "14.6.1"}, {"6.1.0-18-amd64", {6, 1, 0}, "6.1.0"},
      {"", {0, 0, 0}, "0.0.0"},       {"14", {14, 0, 0}, "14.0.0"},     {"x.1", {0, 0, 0}, "0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OSVersion::parse(c.text), c.version) << c.text;
    EXPECT_EQ(OSVersion::parse(c.text).text(), c.shown) << c.text;
  }
  // The major number is compared first, then the minor, then the patch: 14.5.9 sorts below 14.6.0
  // although its patch 9 is larger.
  EXPECT_LT((OSVersion{14, 5, 9}), (OSVersion{14, 6, 0}));
  EXPECT_LT((OSVersion{14, 6, 0}), (OSVersion{15, 0, 0}));
}

TEST(Host, MachineFactsMatchTheKernel) {
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  EXPECT_EQ(machineName(), name.machine);
  EXPECT_EQ(osVersion(), OSVersion::parse(name.release));
  auto capacity = volumeCapacity("/");
  ASSERT_TRUE(capacity);
  // On this platform the important-usage figure is expected to be absent or false.
  EXPECT_FALSE(capacity->availableForImportantUsage);
  // value_or(0) makes an absent available figure fail as well as a zero one.
  EXPECT_GT(capacity->available.value_or(0), 0);
  // A path that does not exist gives an empty result rather than an exception.
  EXPECT_FALSE(volumeCapacity("/nonexistent/folder"));
}

TEST(Host, ApplicationSupportFollowsXdgDataHome) {
  {
    // The inner block ends this guard before the variable is cleared below.
    testkit::ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(applicationSupportDirectory(), std::filesystem::path("/srv/data"));
  }
  // With no XDG_DATA_HOME value, the directory falls back to $HOME/.local/share.
  testkit::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  testkit::ScopedEnv home("HOME", "/home/player");
  EXPECT_EQ(homeDirectory(), std::filesystem::path("/home/player"));
  EXPECT_EQ(applicationSupportDirectory(), std::filesystem::path("/home/player/.local/share"));
}

TEST(Host, BundleLayoutIsFoundFromTheExecutable) {
  // The bundle root is three levels above the executable (MacOS, Contents, then the .app folder),
  // and every other path is built from it.
  auto layout = BundleLayout::forExecutable("/Applications/Treadbox.app/Contents/MacOS/treadbox");
  EXPECT_EQ(layout.bundle, "/Applications/Treadbox.app");
  EXPECT_EQ(layout.resources, "/Applications/Treadbox.app/Contents/Resources");
  EXPECT_EQ(layout.frameworks, "/Applications/Treadbox.app/Contents/Frameworks");
  EXPECT_EQ(layout.infoPlist, "/Applications/Treadbox.app/Contents/Info.plist");
  // The running bundle's macos folder is the folder that holds this test executable.
  EXPECT_EQ(runningBundle().macos, executablePath().parent_path());
  EXPECT_FALSE(runningBundle().translocated) << "Linux starts a program where it lies";
}

// macOS's translocated copies sit on a read-only nullfs mount of their own
// below a folder named AppTranslocation; other nullfs mounts, and that name
// on another file system, are not translocation.
TEST(Host, TranslocationIsANullfsMountBelowAppTranslocation) {
  struct Case {
    const char* type;
    const char* mountPoint;
    bool translocated;
  };
  const Case cases[] = {
      {"nullfs", "/private/var/folders/x7/k2m8/T/AppTranslocation/9E1C5D0A-4B7E-4E51-A1D3-2C0F5B7A9E11", true},
      {"nullfs", "/Users/player/Downloads/AppTranslocation/D2A1", true},
      {"apfs", "/private/var/folders/x7/k2m8/T/AppTranslocation/9E1C5D0A-4B7E-4E51-A1D3-2C0F5B7A9E11", false},
      {"nullfs", "/Volumes/Backup", false},
      {"nullfs", "/private/var/folders/x7/k2m8/T/AppTranslocation", false},
      {"apfs", "/", false},
      {"hfs", "/Volumes/Treadbox", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTranslocationMount(c.type, c.mountPoint), c.translocated) << c.type << " at " << c.mountPoint;
  }
  // This test's own folder is on no nullfs mount, so it is not translocated.
  EXPECT_FALSE(isTranslocated(executablePath().parent_path()));
}

TEST(Host, ToolsDefaultToThePlatformPaths) {
  auto tools = HostTools::platformDefaults();
  EXPECT_EQ(tools.osascript, "/usr/bin/osascript");
  EXPECT_EQ(tools.lsof, "/usr/bin/lsof");
  EXPECT_EQ(tools.sh, "/bin/sh");
  // Existence is checked only for lsof and tar, not for the osascript path.
  EXPECT_TRUE(std::filesystem::exists(tools.lsof));
  EXPECT_TRUE(std::filesystem::exists(tools.tar));
}

TEST(Host, FlushingAFileReportsSuccessAndFailure) {
  testkit::TempDir dir;
  const auto path = dir / "data";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // 1 MiB (1 << 20 bytes) gives the flush real data to push to the drive.
  const std::string bytes(1 << 20, 'x');
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The call returns 0 on success and an errno value on failure.
  EXPECT_EQ(flushFileToDrive(fd), 0);
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());

  EXPECT_EQ(flushFileToDrive(fd), EBADF) << "a closed descriptor";
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Only a nonzero result is required, since a pipe has no drive storage to flush.
  EXPECT_NE(flushFileToDrive(pipeEnds[1]), 0) << "a pipe has no drive";
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(Host, ReservingFileSpaceSizesTheFileOnTheDiskAndKeepsItsData) {
  testkit::TempDir dir;
  const auto path = dir / "data";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  // Each check needs the file's size, at least that many bytes of allocated blocks (so no hole),
  // and, once the size is 4 or more, the original "kept" bytes at offset 0.
  auto expectHeldSize = [&](uint64_t size) {
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), size);
    // st_blocks counts 512-byte units, so 8 MiB needs at least 16384 of them.
    EXPECT_GE(static_cast<uint64_t>(status.st_blocks) * 512, size) << "the space is reserved, not a hole";
    char head[4] = {};
    if (size >= 4) {
      ASSERT_EQ(::pread(fd, head, 4, 0), 4);
      EXPECT_EQ(std::string(head, 4), "kept");
    }
  };

  // The sizes grow to 8 MiB, then shrink to 4096, then to 0. The size check therefore also shows
  // that reserving can shorten the file.
  for (const uint64_t size : {uint64_t{8} << 20, uint64_t{4096}, uint64_t{0}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(reserveFileSpace(fd, size), 0);
    expectHeldSize(size);
  }
  ::close(fd);
  EXPECT_EQ(reserveFileSpace(fd, 4096), EBADF) << "a closed descriptor";
}

TEST(Host, ReservingMoreThanTheVolumeHoldsFailsWithNoSpaceAndHoldsNothing) {
  // A 1 MiB tmpfs, so the 4 MiB (4 << 20) reservation below cannot fit.
  testkit::TmpfsMount volume(1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.refusal();
  const auto freeBefore = volumeCapacity(volume.path()).value().available;
  const auto path = volume / "data";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(reserveFileSpace(fd, 4 << 20), ENOSPC);
  // An unchanged free figure shows that the failed reservation left no partial allocation behind.
  EXPECT_EQ(volumeCapacity(volume.path()).value().available, freeBefore);
  ::close(fd);
}

}  // namespace
}  // namespace basalt::host
