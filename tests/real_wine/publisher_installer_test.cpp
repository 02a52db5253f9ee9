// The publisher's installer stand-ins hand over to the launcher they put into
// Program Files: the C program (64- and 32-bit) and the NSIS installer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "real_wine/stand_in_record.h"
#include "real_wine/wine_prefix.h"
#include "testkit/wait.h"

namespace real_wine {
namespace {
namespace fs = std::filesystem;

constexpr const char* kInstallerPath = "C:\\LGC_Install.exe";

struct InstallerCase {
  const char* name;
  const char* program;
  const char* launcherPath;  // where Windows points a program of its kind for Program Files
  bool is32Bit;
};

class PublisherInstallerTest : public RealWineTest, public ::testing::WithParamInterface<InstallerCase> {};

TEST_P(PublisherInstallerTest, InstallsTheLauncherStartsItAndExits) {
  const InstallerCase& installer = GetParam();
  // Debian's Wine runs 32-bit programs with its i386 loader, which
  // scripts/install-deps.sh installs only where the kernel runs 32-bit code.
  if (installer.is32Bit && !fs::exists("/usr/lib/wine/wine")) {
    GTEST_SKIP() << "this machine's Wine has no 32-bit loader (wine32): the kernel does not run 32-bit programs";
  }
  StandInRecord launcher(WinePrefix::onDriveC(installer.launcherPath));
  launcher.discard();
  WinePrefix::install(installer.program, kInstallerPath);

  EXPECT_EQ(WinePrefix::run(kInstallerPath), 0);

  StandInRecord record(WinePrefix::onDriveC(kInstallerPath));
  EXPECT_EQ(record.value("installed"), installer.launcherPath);
  EXPECT_EQ(record.value("started"), installer.launcherPath);
  EXPECT_EQ(record.value("exit"), "0");
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "the handed-over launcher did not start";
  EXPECT_EQ(launcher.value("argv[0]"), installer.launcherPath);
  // Outside Wine the handed-over launcher shows its Windows path as its first
  // argument and carries the prefix in its environment.
  EXPECT_TRUE(testkit::waitUntil([&] { return !WinePrefix::processesRunning(installer.launcherPath).empty(); }));

  EXPECT_TRUE(launcher.quit());
  EXPECT_TRUE(testkit::waitUntil([&] { return WinePrefix::processesRunning(installer.launcherPath).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Installers, PublisherInstallerTest,
    ::testing::Values(
        InstallerCase{"c_64bit", "LGC_Install.exe", "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe", false},
        InstallerCase{"nsis", "nsis/LGC_Install.exe", "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe", false},
        InstallerCase{"c_32bit", "x86/LGC_Install.exe", "C:\\Program Files (x86)\\Lesta\\GameCenter\\lgc.exe", true}),
    [](const ::testing::TestParamInfo<InstallerCase>& installer) { return std::string(installer.param.name); });

}  // namespace
}  // namespace real_wine
