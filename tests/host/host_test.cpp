#include "basalt/host/host.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "basalt/host/host_tools.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace basalt::host {
namespace {

TEST(Host, OSVersionParsingAndOrdering) {
  struct Case {
    const char* text;
    OSVersion version;
    const char* shown;
  } cases[] = {
      {"15.0", {15, 0, 0}, "15.0.0"},       {"14.6.1", {14, 6, 1}, "14.6.1"},
      {"6.1.0-18-amd64", {6, 1, 0}, "6.1.0"}, {"", {0, 0, 0}, "0.0.0"},
      {"14", {14, 0, 0}, "14.0.0"},         {"x.1", {0, 0, 0}, "0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OSVersion::parse(c.text), c.version) << c.text;
    EXPECT_EQ(OSVersion::parse(c.text).text(), c.shown) << c.text;
  }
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
  EXPECT_FALSE(capacity->availableForImportantUsage);
  EXPECT_GT(capacity->available.value_or(0), 0);
  EXPECT_FALSE(volumeCapacity("/nonexistent/folder"));
}

TEST(Host, ApplicationSupportFollowsXdgDataHome) {
  {
    testkit::ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(applicationSupportDirectory(), std::filesystem::path("/srv/data"));
  }
  testkit::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  testkit::ScopedEnv home("HOME", "/home/player");
  EXPECT_EQ(homeDirectory(), std::filesystem::path("/home/player"));
  EXPECT_EQ(applicationSupportDirectory(), std::filesystem::path("/home/player/.local/share"));
}

TEST(Host, BundleLayoutIsFoundFromTheExecutable) {
  auto layout = BundleLayout::forExecutable("/Applications/Treadbox.app/Contents/MacOS/treadbox");
  EXPECT_EQ(layout.bundle, "/Applications/Treadbox.app");
  EXPECT_EQ(layout.resources, "/Applications/Treadbox.app/Contents/Resources");
  EXPECT_EQ(layout.frameworks, "/Applications/Treadbox.app/Contents/Frameworks");
  EXPECT_EQ(layout.infoPlist, "/Applications/Treadbox.app/Contents/Info.plist");
  EXPECT_EQ(runningBundle().macos, executablePath().parent_path());
}

TEST(Host, ToolsDefaultToThePlatformPaths) {
  auto tools = HostTools::platformDefaults();
  EXPECT_EQ(tools.osascript, "/usr/bin/osascript");
  EXPECT_EQ(tools.lsof, "/usr/bin/lsof");
  EXPECT_EQ(tools.sh, "/bin/sh");
  EXPECT_TRUE(std::filesystem::exists(tools.lsof));
  EXPECT_TRUE(std::filesystem::exists(tools.tar));
}

TEST(Host, FlushingAFileReportsSuccessAndFailure) {
  testkit::TempDir dir;
  const auto path = dir / "data";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes(1 << 20, 'x');
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(flushFileToDrive(fd), 0);
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());

  EXPECT_EQ(flushFileToDrive(fd), EBADF) << "a closed descriptor";
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_NE(flushFileToDrive(pipeEnds[1]), 0) << "a pipe has no drive";
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace basalt::host
